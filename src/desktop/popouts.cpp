#include "desktop/popouts.hpp"

#include "platform/application.hpp"

namespace vask {

CommandResult desktop_popout_tab(platform::App&, const PopoutTabArgs&) {
  return std::unexpected(std::string("desktop_popout_tab is not available in this build yet"));
}
CommandResult desktop_dock_popout(platform::App&, const LabelArgs&) {
  return std::unexpected(std::string("desktop_dock_popout is not available in this build yet"));
}
CommandResult desktop_grab_popout(platform::App&, const LabelArgs&) {
  return std::unexpected(std::string("desktop_grab_popout is not available in this build yet"));
}
CommandResult desktop_move_popout(platform::App&, const MovePopoutArgs&) {
  return std::unexpected(std::string("desktop_move_popout is not available in this build yet"));
}
CommandResult desktop_list_popouts(platform::App&) {
  return std::unexpected(std::string("desktop_list_popouts is not available in this build yet"));
}

}  // namespace vask
