#pragma once
// The tray icon, through the app-indicator library loaded at run time. Without the library there
// is no tray and creating one fails.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// A pointer event on the tray icon itself (not on its menu).
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayOptions {
  std::string id;
  std::vector<TrayMenuItem> menu;
  // The app-indicator protocol lets the desktop's tray host decide what a left click does: hosts
  // open the menu, and the library has no click signal. With that backend this setting cannot be
  // honoured and `on_icon_event` is never called; the menu is the way back.
  bool menu_on_left_click = true;
  std::string tooltip;
  std::filesystem::path icon_file;                          // a PNG on disk: the indicator takes a file, not pixels
  std::function<void(const std::string& item_id)> on_menu;  // main thread
  std::function<void(const TrayIconEvent&)> on_icon_event;  // main thread
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual void set_visible(bool visible) = 0;
};

// The library names tried, in order.
const std::vector<std::string>& app_indicator_library_names();
// Main thread only. The tray lives as long as the returned handle.
std::expected<std::unique_ptr<Tray>, std::string> create_tray(const TrayOptions& options);

}  // namespace platform
