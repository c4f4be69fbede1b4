#include "desktop/prompt_configs.hpp"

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

}  // namespace

CommandResult read_prompt_config(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                 std::string_view name) {
  auto path = prompt_config_path(app_data_dir, name);
  if (!path) return std::unexpected(path.error());
  try {
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
      if (errno == ENOENT) return nullptr;
      return std::unexpected(fmt::format("读取提示配置状态失败: {}", system_error_text(errno)));
    }
    if (static_cast<uint64_t>(st.st_size) > kPromptConfigLimit) return std::unexpected(kTooLarge);
    auto read = read_bounded(*path, kPromptConfigLimit);
    if (!read) return std::unexpected(fmt::format("读取提示配置失败: {}", read.error()));
    if (read->over_limit) return std::unexpected(kTooLarge);
    if (!platform::is_valid_utf8(read->bytes))
      return std::unexpected(std::string("读取提示配置失败: stream did not contain valid UTF-8"));
    return std::move(read->bytes);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("读取提示配置任务失败: {}", e.what()));
  }
}

CommandResult write_prompt_config(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                  std::string_view name, std::string_view contents) {
  if (contents.size() > kPromptConfigLimit) return std::unexpected(kTooLarge);
  auto path = prompt_config_path(app_data_dir, name);
  if (!path) return std::unexpected(path.error());
  try {
    if (!path->has_parent_path()) return std::unexpected(std::string("提示配置目录不可用。"));
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("创建提示配置目录失败: {} (os error {})", ec.message(), ec.value()));
    // The new file replaces the old one in one rename: the old one stays until the new one is whole.
    if (auto written = replace_file(*path, contents); !written) {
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
