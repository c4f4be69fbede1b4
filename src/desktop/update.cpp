#include "desktop/update.hpp"

#include "platform/application.hpp"

namespace vask {

void start_desktop_updater(platform::App&, bool) {
  // The updater component is registered here for beta and stable once self-update lands.
}

CommandResult desktop_check_update(platform::App&) {
  return std::unexpected(std::string("desktop_check_update is not available in this build yet"));
}
CommandResult desktop_cancel_update(platform::App&) {
  return std::unexpected(std::string("desktop_cancel_update is not available in this build yet"));
}
CommandResult desktop_install_update(platform::App&) {
  return std::unexpected(std::string("desktop_install_update is not available in this build yet"));
}

}  // namespace vask
