#pragma once
// Local files for the interface: native file and folder dialogs, and reading and writing the
// files those dialogs granted.
#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

CommandResult desktop_fs_dialog(platform::App& app, const FsDialogArgs& args);
CommandResult desktop_fs_read_file(platform::App& app, const PathArgs& args);
CommandResult desktop_fs_write_file(platform::App& app, const FsWriteArgs& args);
CommandResult desktop_pick_workspace_folder(platform::App& app, const PickFolderArgs& args);

}  // namespace vask
