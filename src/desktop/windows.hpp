#pragma once
// The main-window helpers that other features call, the window-event hook that turns closing the
// main window into parking in the tray, and the one-time notice about that.
#include <expected>
#include <string>
#include <string_view>

namespace platform {
class App;
class Window;
struct WindowEvent;
}  // namespace platform

namespace vask {

// The empty file whose existence means the first-park notice was shown.
inline constexpr std::string_view kTrayParkMarker = "tray-park-hint-shown";
inline constexpr std::string_view kTrayParkTitle = "Vask 仍在后台运行";
inline constexpr std::string_view kTrayParkBody = "左键托盘图标还原窗口，右键可退出";

// Each helper may be called on any thread; the window work itself runs on the main thread.
std::expected<void, std::string> focus_main_window(platform::App& app);
void hide_all_windows(platform::App& app);
// Shows the pop-outs, then brings the main window to the front.
void restore_all_windows(platform::App& app);
std::expected<void, std::string> maximize_main_window(platform::App& app);

// Main thread: every window event passes through here.
void handle_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);

// Shows the first-park notice once per application data directory; never fails.
void notify_first_tray_park(platform::App& app);

}  // namespace vask
