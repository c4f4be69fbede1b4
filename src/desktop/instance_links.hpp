#pragma once
// Second starts and the tray icon's menu and clicks. Link routing itself lives in
// deep_link_routing.hpp.
#include <string>
#include <vector>

#include "core/command_args.hpp"
#include "desktop/deep_link_routing.hpp"

namespace platform {
class App;
struct TrayIconEvent;
}  // namespace platform

namespace vask {

inline constexpr std::string_view kTrayShowItem = "tray:show";
inline constexpr std::string_view kTrayQuitItem = "tray:quit";

// The running instance's side of a second start (program path first in `args`).
void handle_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);
// The links of a second start to route, in order. `lone_link_announced`: the deep-link component
// already announced (and so routed) the single link after the program path.
std::vector<std::string> second_start_links(const std::vector<std::string>& args, bool lone_link_announced);

void handle_tray_menu_event(platform::App& app, const std::string& item_id);
// Only a released left button restores the windows.
bool tray_click_restores(const platform::TrayIconEvent& event);
void handle_tray_click(platform::App& app, const platform::TrayIconEvent& event);

}  // namespace vask
