#include "desktop/instance_links.hpp"

#include <algorithm>

#include "app.hpp"
#include "desktop/windows.hpp"
#include "platform/application.hpp"
#include "platform/deep_links.hpp"
#include "platform/tray.hpp"

namespace vask {

std::vector<std::string> second_start_links(const std::vector<std::string>& args, bool lone_link_announced) {
  std::vector<std::string> links;
  for (size_t i = 0; i < args.size(); ++i) {
    // A link the deep-link component already routed is not routed again: a second routing would
    // run the link's action (say, redeeming an invitation) twice.
    if (lone_link_announced && args.size() == 2 && i == 1) continue;
    if (is_routable_link(args[i])) links.push_back(args[i]);
  }
  return links;
}

void handle_second_instance(platform::App& app, std::vector<std::string> args, std::string) {
  if (std::ranges::find(args, kQuitFlag) != args.end()) {
    // The normal exit path, which stops the local services.
    app.request_exit(0);
    return;
  }
  restore_all_windows(app);
  auto* deep_links = app.component<platform::DeepLinks>();
  bool announced = deep_links && deep_links->announces(args);
  for (const auto& link : second_start_links(args, announced)) handle_deep_link(app, link);
}

void handle_tray_menu_event(platform::App& app, const std::string& item_id) {
  if (item_id == kTrayShowItem)
    restore_all_windows(app);
  else if (item_id == kTrayQuitItem)
    app.request_exit(0);
}

bool tray_click_restores(const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  return event.kind == Event::Kind::Click && event.button == Event::Button::Left &&
         event.state == Event::ButtonState::Up;
}

void handle_tray_click(platform::App& app, const platform::TrayIconEvent& event) {
  if (tray_click_restores(event)) restore_all_windows(app);
}

}  // namespace vask
