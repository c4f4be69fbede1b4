#pragma once
// Local files for the interface: native file and folder dialogs, and reading and writing the
// files those dialogs granted. Contents cross IPC as base64 and are limited to 32 MiB.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/command_args.hpp"
#include "desktop/file_grants.hpp"
#include "platform/dialogs.hpp"

namespace platform {
class App;
}

namespace vask {

inline constexpr uint64_t kFsContentLimit = 33'554'432;

// The starting folder and proposed name of a save dialog's default path: the parent when it is
// not empty, the last component when there is one ("a.txt" proposes a name and sets no folder).
struct SplitDefaultPath {
  std::optional<std::string> directory;
  std::optional<std::string> file_name;
};
SplitDefaultPath split_default_path(std::string_view path);

// What the dialog of `desktop_fs_dialog` is asked to show; the mode text when it is unknown.
std::expected<platform::FileDialogRequest, std::string> fs_dialog_request(const FsDialogArgs& args);

// The commands' work, with the dialogs and the grants passed in.
CommandResult fs_dialog(const FsDialogArgs& args, const platform::FileDialogProvider& dialogs, FileGrants& grants);
CommandResult fs_read_file(const PathArgs& args, const FileGrants& grants);
CommandResult fs_write_file(const FsWriteArgs& args, const FileGrants& grants);
// Runs the folder dialog on a thread of its own and waits for it; a cancel within 500 ms writes
// a warning line to `warnings`.
CommandResult pick_workspace_folder(const PickFolderArgs& args, const platform::FileDialogProvider& dialogs,
                                    std::ostream& warnings);

CommandResult desktop_fs_dialog(platform::App& app, const FsDialogArgs& args);
CommandResult desktop_fs_read_file(platform::App& app, const PathArgs& args);
CommandResult desktop_fs_write_file(platform::App& app, const FsWriteArgs& args);
CommandResult desktop_pick_workspace_folder(platform::App& app, const PickFolderArgs& args);

}  // namespace vask
