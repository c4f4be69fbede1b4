#pragma once
// Top-level windows addressed by label, each holding one web view. Every call here must happen
// on the main thread.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform {

struct AppNames;

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::optional<std::pair<int, int>> position;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;
  bool visible = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool file_drop = true;
  std::array<uint8_t, 4> background{255, 255, 255, 255};
};

struct Position {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};
// As pages see them.
inline void to_json(nlohmann::ordered_json& j, const Position& p) { j = {{"x", p.x}, {"y", p.y}}; }
inline void to_json(nlohmann::ordered_json& j, const Size& s) { j = {{"width", s.width}, {"height", s.height}}; }

// Numbers from a page become window coordinates only through these: a JSON number may be far
// outside what X11 and GTK take (and converting such a double to int is undefined). NaN gives 0
// for a position and the smallest extent for a size; everything else is clamped, then rounded.
inline constexpr int kMinWindowPosition = -32768;
inline constexpr int kMaxWindowPosition = 32767;
inline constexpr int kMaxWindowExtent = 32767;
int clamp_window_position(double logical);
int clamp_window_extent(double logical);

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  const std::string& label() const { return label_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* webview() const { return webview_; }
  WebKitUserContentManager* content_manager() const { return content_; }

  void show();
  void hide();
  void minimize();
  void unminimize();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  void set_fullscreen(bool on);
  void focus();
  void set_keep_above(bool on);
  void request_attention();
  void set_position(int x, int y);
  void set_size(int width, int height);
  void set_title(const std::string& title);
  // Asks the window to close: the window-event hook may keep it open.
  void request_close();
  // Destroys the window without asking.
  void destroy();
  // Starts a move with the pointer, for drag regions.
  void start_drag();

  Position outer_position() const;
  Size outer_size() const;
  Position inner_position() const;
  Size inner_size() const;
  double scale_factor() const;
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_fullscreen() const;
  bool is_focused() const;
  bool is_visible() const;
  std::string title() const;

  // Whether the page last committed in the top frame is on the app origin: events and IPC reach
  // only such a page.
  bool shows_app_page() const { return shows_app_page_; }

  void load_url(const std::string& url);
  // Runs a script in the page's top frame; the result is ignored.
  void eval(const std::string& script);
  // Like eval; `done` runs on the main thread once the page has run the script (or failed to).
  void eval(const std::string& script, std::function<void()> done);

 private:
  friend class WindowManager;
  friend void guard_navigation(Window&, const AppNames&, std::function<void(const std::string&)>);
  Window() = default;
  std::string label_;
  std::string home_url_;  // the page the window was created with
  bool shows_app_page_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool frameless_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool minimized_ = false;
  bool focused_ = false;
  bool closing_ = false;
  class WindowManager* manager_ = nullptr;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved, ScaleChanged };

struct WindowEvent {
  WindowEventKind kind;
  bool prevent_close = false;  // set by the hook on CloseRequested to keep the window
};

class WindowManager {
 public:
  using EventHook = std::function<void(Window&, WindowEvent&)>;
  // Prepares a new web view before its first load (user scripts, message handlers).
  using ViewSetup = std::function<void(Window&)>;

  // `page_console`: every page's console goes to standard output too.
  WindowManager(EventHook hook, ViewSetup setup, bool page_console = false)
      : hook_(std::move(hook)), setup_(std::move(setup)), page_console_(page_console) {}

  // In automation mode every web view is created as controlled by automation, so a WebDriver
  // session sees windows opened after it started (pop-outs) as well as the configured ones.
  std::expected<Window*, std::string> create(const WindowOptions& options);
  Window* get(const std::string& label) const;
  std::vector<Window*> all() const;
  Window* find_by_view(WebKitWebView* view) const;

 private:
  friend class Window;
  void dispatch(Window& window, WindowEventKind kind);
  void forget(Window* window);
  EventHook hook_;
  ViewSetup setup_;
  bool page_console_ = false;
  std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace platform
