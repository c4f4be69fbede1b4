/*
 * Builds GTK top-level windows around one WebKit view each and turns their GTK signals into window
 * events for the manager's hook. WindowManager::create makes the widgets, connects the handlers,
 * stores the window, runs the setup callback and only then loads the page. The handlers receive a
 * raw Window pointer, which stays usable because the manager owns the object until after the GTK
 * "destroy" signal. Closing runs from request_close through the hook to destroy, whose signal
 * reports Destroyed and ends in forget, which deletes the object later. From the moment closing_
 * is set, lookups no longer find the window.
 */
#include "platform/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "platform/web_context.hpp"

namespace platform {
namespace {

// Width of the band along the edges of a frameless window that resizes it.
constexpr int kResizeBand = 6;

// Corners are tested before sides because a corner point satisfies both of its sides. In an
// 800x600 widget the point (797, 3) is right (797 >= 794) and top (3 < 6), so it gives north-east,
// while (793, 300) gives nothing. Points outside the widget also count: x = -5 is left.
std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y) {
  int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  bool left = x < kResizeBand, right = x >= w - kResizeBand, top = y < kResizeBand, bottom = y >= h - kResizeBand;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// The names are the CSS cursor names that gdk_cursor_new_from_name understands. East is the
// default case, so every path returns a string.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

// A maximized or fullscreen window has no edge to pull, so the band must go back to the page
// there; otherwise its outer six pixels would swallow clicks.
bool resizable_now(Window* w) {
  return w->gtk() && gtk_window_get_resizable(w->gtk()) && !w->is_maximized() && !w->is_fullscreen();
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // A move with a button held belongs to whatever the press began, over the band or (during a
  // drag) outside the window, where every point would count as the band.
  constexpr auto kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  if (!resizable_now(w) || (event->state & kButtons)) return FALSE;
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  // The GDK window takes its own reference to the cursor, so the automatic release at the end of
  // this function does not remove it from the screen.
  g_autoptr(GdkCursor) cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
  gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
  return TRUE;  // the page doesn't see moves over the band, so it won't reset the cursor
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // GDK reports a double click as extra events of another type besides the plain presses, so the
  // type test keeps those from starting a second resize.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !resizable_now(w)) return FALSE;
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  // The window manager takes over the drag from here. It needs the press in screen coordinates,
  // hence x_root and y_root, although the edge was found from widget coordinates.
  gtk_window_begin_resize_drag(w->gtk(), *edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // TRUE keeps the press from the page, which would otherwise begin a click or a selection under
  // the resize.
  return TRUE;
}

// FALSE means "not handled", so the signal goes on to the web view's own drop handling.
gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) { return FALSE; }

}  // namespace

// NaN is tested first because std::clamp would pass it through to lround. Halves round away from
// zero: 12.5 becomes 13 and -0.5 becomes -1, while 1e9 is cut to 32767.
int clamp_window_position(double logical) {
  if (std::isnan(logical)) return 0;
  return static_cast<int>(std::lround(std::clamp(logical, double(kMinWindowPosition), double(kMaxWindowPosition))));
}

// The lower bound is 1 because GTK refuses to resize a window to zero or less: 0, -20 and NaN all
// give 1, and 40000 gives 32767.
int clamp_window_extent(double logical) {
  if (std::isnan(logical)) return 1;
  return static_cast<int>(std::lround(std::clamp(logical, 1.0, double(kMaxWindowExtent))));
}

// Leaves the GTK widgets alone, since the class holds them as raw pointers. When forget()
// schedules the deletion, GTK is already destroying them.
Window::~Window() = default;

void Window::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
// This and the maximize and fullscreen calls are requests to the window manager. is_minimized()
// and is_fullscreen() change only when a window-state-event reports the result, not when the call
// returns.
void Window::minimize() { gtk_window_iconify(window_); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::maximize() { gtk_window_maximize(window_); }
void Window::unmaximize() { gtk_window_unmaximize(window_); }
// Decides from the state GTK knows now, so a second toggle made before the window manager has
// answered the first repeats the same request.
void Window::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
void Window::set_fullscreen(bool on) { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); }
// The time of the current event lets the window manager tell a user's action from a window that
// pushes itself forward. Outside event handling GTK supplies its "current time" value instead.
void Window::focus() { gtk_window_present_with_time(window_, gtk_get_current_event_time()); }
void Window::set_keep_above(bool on) { gtk_window_set_keep_above(window_, on); }
void Window::request_attention() { gtk_window_set_urgency_hint(window_, TRUE); }
void Window::set_position(int x, int y) { gtk_window_move(window_, x, y); }
// Width and height must be above zero; values from a page come through clamp_window_extent first.
void Window::set_size(int width, int height) { gtk_window_resize(window_, width, height); }
void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

// Calls the hook directly instead of through dispatch(), because dispatch() keeps the event to
// itself and the hook's prevent_close would be lost. If the hook destroys the window itself, the
// destroy() below returns at once.
void Window::request_close() {
  WindowEvent event{WindowEventKind::CloseRequested};
  manager_->hook_(*this, event);
  if (!event.prevent_close) destroy();
}

void Window::destroy() {
  if (closing_) return;
  // Set before the GTK call because the "destroy" handler runs inside it, and a hook that handles
  // Destroyed must no longer find this window by label or view.
  closing_ = true;
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// The request carries no press event to take coordinates from, so the pointer's screen position is
// asked of the seat and button 1 is assumed. Without a pointer device nothing happens.
void Window::start_drag() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

Position Window::outer_position() const {
  int x = 0, y = 0;
  // The GDK window exists only once the widget is realized. Its frame extents include the window
  // manager's decorations; before that GTK's own idea of the position has to do.
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    return {frame.x, frame.y};
  }
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}
Size Window::outer_size() const {
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    return {frame.width, frame.height};
  }
  // An unrealized window has no frame to measure, so the outer size equals the inner one.
  return inner_size();
}
// Gives the screen position of the content's top-left corner, inside any title bar; (0, 0) until
// the window is realized.
Position Window::inner_position() const {
  int x = 0, y = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_get_origin(gw, &x, &y);
  return {x, y};
}
Size Window::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return {w, h};
}
double Window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
bool Window::is_maximized() const { return gtk_window_is_maximized(window_); }
// GTK 3 has no query on a window for the minimized or fullscreen state, so both answers come from
// the flags that the window-state-event handler keeps.
bool Window::is_minimized() const { return minimized_; }
bool Window::is_fullscreen() const { return fullscreen_; }
bool Window::is_focused() const { return gtk_window_is_active(window_); }
bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  // GTK returns null for a window without a title, and building a std::string from null is
  // undefined.
  return t ? t : "";
}

void Window::load_url(const std::string& url) { webkit_web_view_load_uri(webview_, url.c_str()); }

void Window::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Window::eval(const std::string& script, std::function<void()> done) {
  // The callback must outlive this call, and a C callback carries only a pointer, so it moves to
  // the heap. The completion function takes it back into a unique_ptr, which frees it after the
  // call.
  auto* owned = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(data));
        g_autoptr(GError) error = nullptr;
        // The finish call collects the result so that both value and error are released. Neither
        // is looked at, which is why `done` also runs after a script that threw.
        g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        (*callback)();
      },
      owned);
}

// All refusals come before the first GTK object is made, so a failed call leaves nothing to undo.
// The label of a closing window is free again at once, because get() skips it.
std::expected<Window*, std::string> WindowManager::create(const WindowOptions& o) {
  if (o.label.empty()) return std::unexpected("a window needs a label");
  if (get(o.label)) return std::unexpected("a window labelled \"" + o.label + "\" already exists");
  WebKitWebContext* context = web_context();
  if (!context) return std::unexpected("the web context is not initialised");

  // The constructor is private and WindowManager is a friend, so std::make_unique could not reach
  // it.
  auto owned = std::unique_ptr<Window>(new Window());
  Window* w = owned.get();
  w->label_ = o.label;
  w->home_url_ = o.url;
  w->manager_ = this;
  w->frameless_ = !o.decorations;

  w->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window_, o.title.c_str());
  gtk_window_set_default_size(w->window_, o.width, o.height);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = o.min_width;
    geometry.min_height = o.min_height;
    gtk_window_set_geometry_hints(w->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w->window_, o.decorations);
  gtk_window_set_resizable(w->window_, o.resizable);
  gtk_window_set_keep_above(w->window_, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(w->window_, o.skip_taskbar);
  gtk_window_set_accept_focus(w->window_, TRUE);
  gtk_window_set_focus_on_map(w->window_, o.focus);
  if (o.position) gtk_window_move(w->window_, o.position->first, o.position->second);
  // Turns bytes into GDK's 0 to 1 range: 255 gives 1.0 and 51 gives 0.2. The window and the web
  // view share this colour, so they match until the page paints.
  GdkRGBA bg{o.background[0] / 255.0, o.background[1] / 255.0, o.background[2] / 255.0, o.background[3] / 255.0};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_override_background_color(GTK_WIDGET(w->window_), GTK_STATE_FLAG_NORMAL, &bg);
  G_GNUC_END_IGNORE_DEPRECATIONS

  // The web view holds the content manager and the policies; the window borrows the manager.
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // These properties can be set only while the view is constructed, so they must be passed here
  // and not through setters afterwards.
  w->webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "website-policies", policies, "is-controlled-by-automation",
                                             automation_enabled() ? TRUE : FALSE, nullptr));
  w->content_ = content;
  webkit_web_view_set_background_color(w->webview_, &bg);
  WebKitSettings* settings = webkit_web_view_get_settings(w->webview_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (page_console_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  if (!o.file_drop) {
    // Native file drop off: drops stay ordinary drag-and-drop events of the page.
    g_signal_connect(w->webview_, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  }
  if (w->frameless_) {
    // GDK delivers only the event kinds in a widget's mask. The handlers sit on the web view
    // because it fills the window, and they run before its own handling, so their TRUE hides an
    // event from the page.
    gtk_widget_add_events(GTK_WIDGET(w->webview_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(w->webview_, "motion-notify-event", G_CALLBACK(on_motion), w);
    g_signal_connect(w->webview_, "button-press-event", G_CALLBACK(on_press), w);
  }
  gtk_container_add(GTK_CONTAINER(w->window_), GTK_WIDGET(w->webview_));

  g_signal_connect(w->window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Window*>(data)->request_close();
                     // TRUE stops GTK's default answer, which would destroy the window even when
                     // the hook had set prevent_close.
                     return TRUE;
                   }),
                   w);
  g_signal_connect(w->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     // Also needed here because GTK may destroy the window without going through
                     // destroy(). The event goes out before forget(), while the window is still in
                     // the manager's list.
                     win->closing_ = true;
                     win->manager_->dispatch(*win, WindowEventKind::Destroyed);
                     win->manager_->forget(win);
                   }),
                   w);
  g_signal_connect(w->window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     win->minimized_ = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
                     win->fullscreen_ = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
                     win->maximized_ = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     win->focused_ = true;
                     win->manager_->dispatch(*win, WindowEventKind::Focused);
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     win->focused_ = false;
                     win->manager_->dispatch(*win, WindowEventKind::Unfocused);
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     // GDK sends configure-event for moves as well as size changes, so the hook
                     // gets Resized for both. FALSE lets GTK go on to lay out the new size.
                     win->manager_->dispatch(*win, WindowEventKind::Resized);
                     return FALSE;
                   }),
                   w);
  g_signal_connect(w->window_, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->manager_->dispatch(*win, WindowEventKind::ScaleChanged);
                   }),
                   w);

  // Stored before the setup callback so that lookups made there already find the window. Moving
  // the unique_ptr does not move the object, so `w` and the pointers given to the signals stay
  // valid.
  windows_.push_back(std::move(owned));
  if (setup_) setup_(*w);
  webkit_web_view_load_uri(w->webview_, o.url.c_str());
  // The view is shown even in a hidden window, so that a later show() on the window alone is
  // enough.
  gtk_widget_show(GTK_WIDGET(w->webview_));
  if (o.visible) gtk_widget_show(GTK_WIDGET(w->window_));
  return w;
}

Window* WindowManager::get(const std::string& label) const {
  for (const auto& w : windows_)
    if (w->label_ == label && !w->closing_) return w.get();
  return nullptr;
}

// A snapshot of borrowed pointers: callers may close windows while walking it, but must not keep
// it across turns of the main loop.
std::vector<Window*> WindowManager::all() const {
  std::vector<Window*> out;
  for (const auto& w : windows_)
    if (!w->closing_) out.push_back(w.get());
  return out;
}

Window* WindowManager::find_by_view(WebKitWebView* view) const {
  for (const auto& w : windows_)
    if (w->webview_ == view && !w->closing_) return w.get();
  return nullptr;
}

// For events that cannot be refused: whatever the hook writes into the event is dropped.
void WindowManager::dispatch(Window& window, WindowEventKind kind) {
  WindowEvent event{kind};
  if (hook_) hook_(window, event);
}

void WindowManager::forget(Window* window) {
  // Freed on the next loop turn: signal handlers further up the stack may still use it.
  auto it = std::ranges::find_if(windows_, [&](const auto& p) { return p.get() == window; });
  if (it == windows_.end()) return;
  // Released before the erase, which would otherwise delete the window while its "destroy" handler
  // is still running.
  auto* doomed = it->release();
  windows_.erase(it);
  g_idle_add(
      +[](gpointer p) -> gboolean {
        delete static_cast<Window*>(p);
        return G_SOURCE_REMOVE;
      },
      doomed);
}

}  // namespace platform
