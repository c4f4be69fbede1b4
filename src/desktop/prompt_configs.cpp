/*
 * Loads and saves one small text per name. Both directions turn the name into a path, open its
 * parent folder and then reach the file only through that descriptor, so the link check and the
 * later open or replace act in the same folder even if its path is renamed meanwhile. Failures,
 * exceptions included, come back as error text.
 */
#include "desktop/prompt_configs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/data_root.hpp"
#include "desktop/file_io.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"

namespace vask {
namespace {

const std::string kTooLarge = "提示配置文件超过大小限制。";

// Configurations are plain files in their folder: a link placed there is refused, never followed.
std::string link_refusal(const std::filesystem::path& path) {
  return fmt::format("{} 是符号链接，已拒绝", path.filename().string());
}

// The "prompt-configs" folder, held open so the file is reached beneath it.
std::expected<UniqueFd, int> open_folder(const std::filesystem::path& path) {
  // O_PATH gives a descriptor that serves only as a base for lookups, and O_DIRECTORY makes the
  // open fail when the path is not a folder.
  int fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

}  // namespace

CommandResult read_prompt_config(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                 std::string_view name) {
  auto path = prompt_config_path(app_data_dir, name);
  if (!path) return std::unexpected(path.error());
  try {
    auto folder = open_folder(*path);
    // No folder yet means nothing was saved: the answer is null, as for a missing file below, and
    // not an error.
    if (!folder && folder.error() == ENOENT) return nullptr;
    if (!folder) return std::unexpected(fmt::format("读取提示配置状态失败: {}", system_error_text(folder.error())));
    auto st = stat_beneath(folder->get(), path->filename(), Links::None);
    if (!st) {
      if (st.error() == ENOENT) return nullptr;
      if (st.error() == ELOOP) return std::unexpected(fmt::format("读取提示配置状态失败: {}", link_refusal(*path)));
      return std::unexpected(fmt::format("读取提示配置状态失败: {}", system_error_text(st.error())));
    }
    // Refuses a large file before reading it. Exactly 524,288 bytes pass and 524,289 do not; the
    // file may still grow after this check, so the bounded read tests the limit again.
    if (static_cast<uint64_t>(st->st_size) > kPromptConfigLimit) return std::unexpected(kTooLarge);
    auto fd = open_for_reading(folder->get(), path->filename(), Links::None);
    if (!fd) return std::unexpected(fmt::format("读取提示配置失败: {}", system_error_text(fd.error())));
    auto read = read_bounded(fd->get(), kPromptConfigLimit);
    if (!read) return std::unexpected(fmt::format("读取提示配置失败: {}", read.error()));
    if (read->over_limit) return std::unexpected(kTooLarge);
    // The text is returned unaltered and JSON strings must be UTF-8, so other bytes are refused,
    // not repaired.
    if (!platform::is_valid_utf8(read->bytes))
      return std::unexpected(std::string("读取提示配置失败: stream did not contain valid UTF-8"));
    return std::move(read->bytes);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("读取提示配置任务失败: {}", e.what()));
  }
}

CommandResult write_prompt_config(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                  std::string_view name, std::string_view contents) {
  // Counts bytes, not characters, and comes first so that oversized contents create no folder.
  if (contents.size() > kPromptConfigLimit) return std::unexpected(kTooLarge);
  auto path = prompt_config_path(app_data_dir, name);
  if (!path) return std::unexpected(path.error());
  try {
    if (!path->has_parent_path()) return std::unexpected(std::string("提示配置目录不可用。"));
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("创建提示配置目录失败: {} (os error {})", ec.message(), ec.value()));
    // The folder was just created or found, so unlike in reading, ENOENT here is a failure.
    auto folder = open_folder(*path);
    if (!folder) return std::unexpected(fmt::format("创建提示配置目录失败: {}", system_error_text(folder.error())));
    const std::string file = path->filename().native();
    struct stat old {};
    // A rename would replace a link without following it, so the refusal needs this check. A
    // failed fstatat, such as ENOENT on the first save, goes on to the write.
    if (::fstatat(folder->get(), file.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(old.st_mode))
      return std::unexpected(fmt::format("替换旧提示配置失败: {}", link_refusal(*path)));
    // The new file replaces the old one in one rename: the old one stays until the new one is whole.
    if (auto written = replace_file(folder->get(), file, contents); !written) {
      if (written.error().step == ReplaceError::Step::Temporary)
        return std::unexpected(fmt::format("写入提示配置临时文件失败: {}", written.error().message));
      return std::unexpected(fmt::format("保存提示配置失败: {}", written.error().message));
    }
    return nullptr;
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("写入提示配置任务失败: {}", e.what()));
  }
}

CommandResult desktop_read_prompt_config(platform::App& app, const PromptNameArgs& args) {
  return read_prompt_config(app.app_data_dir(), args.name);
}

CommandResult desktop_write_prompt_config(platform::App& app, const PromptWriteArgs& args) {
  return write_prompt_config(app.app_data_dir(), args.name, args.contents);
}

}  // namespace vask
