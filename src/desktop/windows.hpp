#pragma once
// Main-window helpers and the window-event hook.
#include <expected>
#include <string>

namespace platform {
class App;
class Window;
struct WindowEvent;
}  // namespace platform

namespace vask {

std::expected<void, std::string> maximize_main_window(platform::App& app);
void handle_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);

}  // namespace vask
