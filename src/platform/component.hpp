#pragma once
// A unit that hooks into the application's life and may inject a script into pages.
#include <expected>
#include <optional>
#include <string>

#include "platform/ipc.hpp"

namespace platform {

class App;
class Window;
enum class RunEvent { Ready, ExitRequested, Exit };

struct ScopedScript {
  std::string source;
  bool main_frame_only = true;
};

class Component {
 public:
  virtual ~Component() = default;
  virtual std::string name() const = 0;
  virtual std::expected<void, std::string> initialize(App&) { return {}; }
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
  // By default the page script, for the main frame only.
  virtual std::optional<ScopedScript> page_script_scoped() const {
    auto script = page_script();
    if (!script) return std::nullopt;
    return ScopedScript{std::move(*script), true};
  }
  virtual void window_created(Window&) {}
  virtual void webview_created(Window&) {}
  // false blocks the navigation.
  virtual bool navigation(Window&, const std::string& /*url*/) { return true; }
  virtual void page_load(Window&, bool /*finished*/) {}
  virtual void on_event(App&, RunEvent) {}
  // The component's own commands; true when it answered.
  virtual bool api_extension(App&, const InvokeRequest&, const Reply&) { return false; }
};

}  // namespace platform
