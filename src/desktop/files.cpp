/*
 * Backs the page's file commands: show a dialog, read a file as base64, write one from base64, and
 * pick a workspace folder. fs_dialog records the chosen path in a FileGrants set, and fs_read_file
 * and fs_write_file act only on a target that the set's check returns, so a dialog has to come
 * first. Their file access then goes beneath the folder the grant holds open. The desktop_
 * functions plug in the shared set, the app's dialogs and std::cerr.
 */
#include "desktop/files.hpp"

#include <cerrno>
#include <chrono>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "desktop/base64.hpp"
#include "desktop/beneath.hpp"
#include "desktop/file_io.hpp"
#include "native_dialogs.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// An empty answer faster than this makes pick_workspace_folder write a warning; its result is
// still null.
constexpr auto kInstantCancel = std::chrono::milliseconds(500);

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<platform::FileDialogKind> dialog_kind(std::string_view mode) {
  if (mode == "pick-file") return platform::FileDialogKind::PickFile;
  if (mode == "save-file") return platform::FileDialogKind::SaveFile;
  if (mode == "pick-folder") return platform::FileDialogKind::PickFolder;
  return std::nullopt;
}

std::string size_refusal(uint64_t length) {
  return fmt::format("文件超过 32MB（{} 字节）——请走 daemon /ext/:id/data/* 文件通道，不经对话框内容回传", length);
}

// The one set of granted paths of this run.
FileGrants& granted_paths() {
  // Built on first use and shared by the dialog, read and write commands. FileGrants locks itself,
  // so callers on different threads need no lock of their own.
  static FileGrants grants;
  return grants;
}

platform::FileDialogProvider app_dialogs(platform::App& app) {
  // The returned function keeps this bare pointer, so the component must outlive every call,
  // including one on the picker's detached thread. A missing component shows up as an error when a
  // dialog is requested, not here.
  const NativeDialogs* wrapper = app.component<NativeDialogs>();
  if (!wrapper)
    return [](const platform::FileDialogRequest&) -> platform::FileDialogResult {
      return std::unexpected(std::string("the dialog component is not registered"));
    };
  return [wrapper](const platform::FileDialogRequest& request) { return wrapper->dialogs().show(request); };
}

std::string format_elapsed(std::chrono::steady_clock::duration elapsed) {
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  return fmt::format("{:.3f}ms", ms);
}

}  // namespace

// Works on the text alone, without touching the disk. "/home/u/a.txt" gives "/home/u" and "a.txt";
// "a.txt" gives a name and no directory; "/" gives neither; "/a/.." gives "/a" and no name, since
// ".." cannot name a file.
SplitDefaultPath split_default_path(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  bool first = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    start = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
    if (part.empty()) continue;
    // "." only counts at the very start of a relative path ("./a"); elsewhere it names nothing.
    if (part != "." || (first && !rooted)) parts.push_back(part);
    first = false;
  }
  SplitDefaultPath out;
  if (parts.empty()) return out;
  if (parts.back() != "." && parts.back() != "..") out.file_name = platform::lossy_utf8(parts.back());
  std::string parent = rooted ? "/" : "";
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // Keeps the root's slash from being doubled: "/" takes "home" directly, and "/home" gets a
    // slash before "u".
    if (!parent.empty() && parent.back() != '/') parent += '/';
    parent += parts[i];
  }
  if (!parent.empty()) out.directory = parent;
  return out;
}

std::expected<platform::FileDialogRequest, std::string> fs_dialog_request(const FsDialogArgs& args) {
  auto kind = dialog_kind(args.mode);
  if (!kind) return std::unexpected(fmt::format("unknown fs dialog mode: {}", args.mode));
  platform::FileDialogRequest request;
  request.kind = *kind;
  request.title = trimmed_nonempty(args.title);
  if (auto path = trimmed_nonempty(args.default_path)) {
    // Only a save dialog splits the path into a folder and a suggested name; the other modes take
    // it whole as the directory.
    if (*kind == platform::FileDialogKind::SaveFile) {
      auto split = split_default_path(*path);
      if (split.directory) request.directory = fs::path(*split.directory);
      request.file_name = split.file_name;
    } else {
      request.directory = fs::path(*path);
    }
  }
  if (args.filters)
    for (const auto& f : *args.filters) request.filters.push_back({f.name, f.extensions});
  request.parent = "main";
  return request;
}

CommandResult fs_dialog(const FsDialogArgs& args, const platform::FileDialogProvider& dialogs, FileGrants& grants) {
  try {
    auto request = fs_dialog_request(args);
    if (!request) return std::unexpected(request.error());
    auto answer = dialogs(*request);
    if (!answer) return std::unexpected(fmt::format("fs dialog failed: {}", answer.error()));
    // A dismissed dialog is a success with null, and grants nothing.
    if (!*answer) return nullptr;
    auto path = platform::dialog_answer_path(**answer);
    if (!path) return std::unexpected(fmt::format("selected target is not a local path: {}", path.error()));
    // Granted before the path is returned, so the page can use it at once. grant reports no
    // failure: a path it could not record is still returned, and later refused unless another
    // grant covers it.
    grants.grant(*path, request->kind == platform::FileDialogKind::PickFolder);
    return platform::lossy_utf8(path->native());
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("fs dialog failed: {}", e.what()));
  }
}

CommandResult fs_read_file(const PathArgs& args, const FileGrants& grants) {
  try {
    auto target = grants.check(args.path);
    if (!target) return std::unexpected(target.error());
    const std::string shown = platform::lossy_utf8(args.path);
    const int root = target->root->get();
    // The size is looked up without opening the file for reading, so an oversized one is refused
    // before any content is read. A length equal to the limit passes.
    auto st = stat_beneath(root, target->relative, target->links);
    if (!st) return std::unexpected(fmt::format("读取文件元数据失败 {}: {}", shown, system_error_text(st.error())));
    const auto length = static_cast<uint64_t>(st->st_size);
    if (length > kFsContentLimit) return std::unexpected(size_refusal(length));
    auto fd = open_for_reading(root, target->relative, target->links);
    if (!fd) return std::unexpected(fmt::format("读取文件失败 {}: {}", shown, system_error_text(fd.error())));
    // The size may be out of date by now, so the read has its own cap. Past it, the refusal names
    // limit + 1 bytes, the amount read before stopping, not the file's full length.
    auto read = read_bounded(fd->get(), kFsContentLimit);
    if (!read) return std::unexpected(fmt::format("读取文件失败 {}: {}", shown, read.error()));
    // The file grew past the limit after its size was read, or it never had one (a FIFO).
    if (read->over_limit) return std::unexpected(size_refusal(read->bytes.size()));
    json result;
    // Taken from the requested path, not the resolved one, so a file reached through a link goes
    // by the link's name.
    result["name"] = split_default_path(args.path).file_name.value_or("");
    result["size"] = length;
    result["contentBase64"] = base64_encode(read->bytes);
    return result;
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("fs read failed: {}", e.what()));
  }
}

CommandResult fs_write_file(const FsWriteArgs& args, const FileGrants& grants) {
  try {
    auto target = grants.check(args.path);
    if (!target) return std::unexpected(target.error());
    // Decoding and the size check come before any folder is made, so refused content leaves no
    // trace on disk.
    auto bytes = base64_decode_strict(args.content_base64);
    if (!bytes) return std::unexpected(fmt::format("base64 解码失败: {}", bytes.error()));
    if (bytes->size() > kFsContentLimit)
      return std::unexpected(fmt::format("内容超过 32MB（{} 字节）——请走 daemon 文件通道", bytes->size()));
    const std::string shown = platform::lossy_utf8(args.path);
    const std::string name = target->relative.filename().native();
    // The granted folder itself: there is no name in it to replace.
    if (name.empty()) return std::unexpected(fmt::format("写入文件失败 {}: {}", shown, system_error_text(EISDIR)));
    // For a relative path "a/b/c.txt" this opens "a/b", creating what is missing, and the name is
    // "c.txt". For a plain "c.txt" the parent is empty and the grant's root itself is opened. The
    // grant's rule on symbolic links applies here too.
    auto folder = make_dirs_beneath(target->root->get(), target->relative.parent_path(), target->links);
    if (!folder)
      return std::unexpected(fmt::format("创建目录失败 {}: {}",
                                         platform::lossy_utf8(split_default_path(args.path).directory.value_or("")),
                                         system_error_text(folder.error())));
    if (auto written = replace_file(folder->get(), name, *bytes); !written)
      return std::unexpected(fmt::format("写入文件失败 {}: {}", shown, written.error().message));
    return bytes->size();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("fs write failed: {}", e.what()));
  }
}

CommandResult pick_workspace_folder(const PickFolderArgs& args, const platform::FileDialogProvider& dialogs,
                                    std::ostream& warnings) {
  try {
    std::promise<CommandResult> channel;
    auto received = channel.get_future();
    // The thread owns copies of args and dialogs, and the promise itself. warnings stays a
    // reference, so it is used only before set_value, while the caller still waits in get().
    std::thread([args, dialogs, &warnings, channel = std::move(channel)]() mutable {
      // Anything thrown here drops the channel unanswered; the waiter reports the closed channel.
      try {
        const auto started = std::chrono::steady_clock::now();
        platform::FileDialogRequest request;
        request.kind = platform::FileDialogKind::PickFolder;
        request.title = "选择工作区文件夹";
        if (auto current = trimmed_nonempty(args.current)) request.directory = fs::path(*current);
        request.parent = "main";
        auto answer = dialogs(request);
        // Stays null for a cancelled dialog, quick or slow. Unlike fs_dialog, this path records no
        // grant, so picking a folder here does not open it to the read and write commands.
        CommandResult result = nullptr;
        if (!answer) {
          result = std::unexpected(fmt::format("folder picker failed: {}", answer.error()));
        } else if (*answer) {
          auto path = platform::dialog_answer_path(**answer);
          if (path)
            result = platform::lossy_utf8(path->native());
          else
            result = std::unexpected(fmt::format("selected folder is not a local path: {}", path.error()));
        } else if (auto elapsed = std::chrono::steady_clock::now() - started; elapsed < kInstantCancel) {
          warnings << fmt::format(
                          "[desktop_pick_workspace_folder] 文件夹对话框立即返回了空结果（{}）。"
                          "对话框层会把平台错误折叠成空结果，与用户取消无法区分；疑似线程或父窗口问题。",
                          format_elapsed(elapsed))
                   << std::endl;
        }
        channel.set_value(std::move(result));
      } catch (...) {
      }
    }).detach();
    try {
      // Blocks until the thread answers. If the thread threw first, its promise is destroyed unset
      // and get throws a future_error for the broken promise. A failure to start the thread goes
      // to the outer catch instead.
      return received.get();
    } catch (const std::future_error&) {
      return std::unexpected(std::string("folder picker thread failed: receiving on a closed channel"));
    }
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("folder picker failed: {}", e.what()));
  }
}

CommandResult desktop_fs_dialog(platform::App& app, const FsDialogArgs& args) {
  return fs_dialog(args, app_dialogs(app), granted_paths());
}

CommandResult desktop_fs_read_file(platform::App&, const PathArgs& args) { return fs_read_file(args, granted_paths()); }

CommandResult desktop_fs_write_file(platform::App&, const FsWriteArgs& args) {
  return fs_write_file(args, granted_paths());
}

// std::cerr is not destroyed while the program runs, so the reference kept by the picker's thread
// stays valid.
CommandResult desktop_pick_workspace_folder(platform::App& app, const PickFolderArgs& args) {
  return pick_workspace_folder(args, app_dialogs(app), std::cerr);
}

}  // namespace vask
