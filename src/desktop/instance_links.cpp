#include "desktop/instance_links.hpp"

#include "app.hpp"
#include "platform/application.hpp"

namespace vask {

void handle_second_instance(platform::App& app, std::vector<std::string> args, std::string) {
  // The quit flag from a second start ends this instance through the normal exit path.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == kQuitFlag) {
      app.request_exit(0);
      return;
    }
}

void handle_deep_link(platform::App&, const std::string&) {
  // Link routing (pending slots and events) arrives with the deep-link handling.
}

void handle_tray_menu_event(platform::App& app, const std::string& item_id) {
  if (item_id == "tray:quit") app.request_exit(0);
}

void handle_tray_click(platform::App&) {}

CommandResult get_pending_deep_link() {
  return std::unexpected(std::string("get_pending_deep_link is not available in this build yet"));
}

CommandResult get_pending_auth_deep_link() {
  return std::unexpected(std::string("get_pending_auth_deep_link is not available in this build yet"));
}

}  // namespace vask
