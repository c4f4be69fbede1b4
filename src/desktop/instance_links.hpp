#pragma once
// Second starts, deep links and the tray icon's menu and clicks.
#include <string>
#include <vector>

#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

void handle_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);
void handle_deep_link(platform::App& app, const std::string& url);
void handle_tray_menu_event(platform::App& app, const std::string& item_id);
void handle_tray_click(platform::App& app);

CommandResult get_pending_deep_link();
CommandResult get_pending_auth_deep_link();

}  // namespace vask
