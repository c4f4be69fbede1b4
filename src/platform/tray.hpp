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

struct TrayOptions {
  std::string id;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = true;
  std::string tooltip;
  std::filesystem::path icon_file;  // a PNG on disk: the indicator takes a file, not pixels
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void()> on_click;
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
