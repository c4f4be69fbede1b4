#pragma once
// The names by which pages and the desktop know the application: its origin, how its pages reach
// the shell, what its events and log lines are called. The platform layer has none of its own;
// the application's configuration gives them.
#include <string>
#include <string_view>

namespace platform {

struct AppNames {
  // Pages are served on the custom scheme at scheme://host; that is the app origin.
  std::string app_scheme;
  std::string app_host;
  // Where the asset set sits among the executable's compiled-in resources.
  std::string asset_resource_prefix;
  // The script message handler pages post to.
  std::string message_handler;
  // The window properties holding the script API and the shell's event entry point.
  std::string script_global;
  std::string event_global;
  // Put before the window events' own names ("resized", "scale-changed", "focus-changed").
  std::string window_event_prefix;
  // An element carrying this attribute moves a frameless window.
  std::string drag_region_attribute;
  // The program's name: before the platform's own lines on stderr, and for WebDriver.
  std::string program_name;

  std::string app_origin() const { return app_scheme + "://" + app_host; }
  std::string log_prefix() const { return "[" + program_name + "] "; }
  std::string window_event(std::string_view name) const { return window_event_prefix + std::string(name); }
};

// The events the platform sends a window about itself (each under the window event prefix).
inline constexpr std::string_view kWindowResized = "resized";
inline constexpr std::string_view kWindowScaleChanged = "scale-changed";
inline constexpr std::string_view kWindowFocusChanged = "focus-changed";

// Whether `uri` is on `origin` (the origin itself, or followed by a path, query or fragment).
inline bool is_on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

}  // namespace platform
