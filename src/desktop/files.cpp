#include "desktop/files.hpp"

#include "platform/application.hpp"

namespace vask {

CommandResult desktop_fs_dialog(platform::App&, const FsDialogArgs&) {
  return std::unexpected(std::string("desktop_fs_dialog is not available in this build yet"));
}
CommandResult desktop_fs_read_file(platform::App&, const PathArgs&) {
  return std::unexpected(std::string("desktop_fs_read_file is not available in this build yet"));
}
CommandResult desktop_fs_write_file(platform::App&, const FsWriteArgs&) {
  return std::unexpected(std::string("desktop_fs_write_file is not available in this build yet"));
}
CommandResult desktop_pick_workspace_folder(platform::App&, const PickFolderArgs&) {
  return std::unexpected(std::string("desktop_pick_workspace_folder is not available in this build yet"));
}

}  // namespace vask
