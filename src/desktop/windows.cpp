#include "desktop/windows.hpp"

#include "platform/application.hpp"

namespace vask {

std::expected<void, std::string> maximize_main_window(platform::App& app) {
  platform::Window* main = app.windows().get("main");
  if (!main) return std::unexpected(std::string("main window not found"));
  main->maximize();
  return {};
}

void handle_window_event(platform::App&, platform::Window&, platform::WindowEvent&) {
  // Closing hides to the tray once the tray integration lands; until then windows close normally.
}

}  // namespace vask
