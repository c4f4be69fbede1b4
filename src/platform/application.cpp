/*
 * Builds the application object, runs its GTK event loop and carries events from native code to
 * the pages. AppBuilder collects components, states and hooks; build moves them into an App, wires
 * window and IPC callbacks back to it and registers with GApplication, where a second instance
 * hands over its arguments and ends. App::run enters the loop, and the first local command line
 * sets up the web context, windows, components and setup hook in that order. Emitting and exiting
 * are done on the main thread, by posting when called from another. The exiting_ flag keeps
 * ExitRequested from being sent twice.
 */
#include "platform/application.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/deep_links.hpp"
#include "platform/env.hpp"
#include "platform/glib_error.hpp"
#include "platform/media_permission.hpp"
#include "platform/paths.hpp"
#include "platform/runtime.hpp"
#include "platform/web_context.hpp"
#include "platform/window_operations.hpp"

namespace platform {
namespace {

// The pointers refer into the strings of args, so args has to outlive the result and stay
// unmodified while it is used. The closing null is not an argument: two arguments give three
// entries, and callers pass args.size(), here 2, as the count.
std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// The page checks its own origin too: a navigation can commit in the web process before the shell
// learns of it, and a script sent meanwhile must not run in whatever page came.
std::string event_script(const AppNames& names, std::string_view event, const nlohmann::ordered_json& payload) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; with the default handler dump would
  // throw on it and the event would be lost.
  auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  const std::string entry = "window[" + dump(names.event_global) + "]";
  return "window.location.origin===" + dump(names.app_origin()) + "&&" + entry + "&&" + entry + "(" +
         dump(std::string(event)) + "," + dump(payload) + ")";
}

}  // namespace

App::~App() = default;

// Ends the process instead of returning, since state() has to give a reference and has none when
// the type is not in states_.
void App::fatal_missing_state(const char* type) {
  std::fprintf(stderr, "state not managed: %s\n", type);
  std::abort();
}

// The script is built on the calling thread, so payload is not needed once emit returns. Windows
// are listed only at delivery: one opened in between gets the event, and one that has left the app
// page is skipped.
void App::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  auto script = event_script(config_.names, event, payload);
  auto deliver = [this, script] {
    for (Window* w : windows_->all())
      if (w->shows_app_page()) w->eval(script);
  };
  is_main_thread() ? deliver() : post_main(deliver);
}

// Has to be called off the main thread: it blocks until work posted to that thread has run, so a
// call from there would use up the limit and answer false.
bool App::emit_and_wait(std::string_view event, const nlohmann::ordered_json& payload,
                        std::chrono::milliseconds limit) {
  // Shared ownership lets callbacks that come after the time limit still find a live mutex and
  // counter, though the waiting call has returned.
  struct Pending {
    std::mutex mutex;
    std::condition_variable all_ran;
    size_t left = 0;
    // Tells the initial 0 in left from a real count of 0; without it the wait would succeed before
    // the posted work had looked at the windows.
    bool counted = false;
  };
  auto pending = std::make_shared<Pending>();
  auto ran = [pending] {
    std::lock_guard lock(pending->mutex);
    --pending->left;
    pending->all_ran.notify_all();
  };
  post_main([this, pending, ran, script = event_script(config_.names, event, payload)] {
    // The windows are gathered first because left has to hold the full count before the first
    // script is sent. Counting while sending could let an early callback bring it to 0 too soon.
    std::vector<Window*> shown;
    for (Window* w : windows_->all())
      if (w->shows_app_page()) shown.push_back(w);
    {
      std::lock_guard lock(pending->mutex);
      pending->left = shown.size();
      pending->counted = true;
    }
    // Needed when no window shows the app page: no callback comes then, and this wake-up ends the
    // wait with true at once.
    pending->all_ran.notify_all();
    for (Window* w : shown) w->eval(script, ran);
  });
  std::unique_lock lock(pending->mutex);
  // With two windows left goes 2, 1, 0 and the answer is true; if one does not report, the limit
  // passes and it is false.
  return pending->all_ran.wait_for(lock, limit, [&] { return pending->counted && pending->left == 0; });
}

// The label is copied and looked up only at delivery, so no Window pointer is kept across the
// post, and an event for a label that no longer exists is dropped.
void App::emit_to(const std::string& label, std::string_view event, const nlohmann::ordered_json& payload) {
  auto script = event_script(config_.names, event, payload);
  auto deliver = [this, label, script] {
    if (Window* w = windows_->get(label); w && w->shows_app_page()) w->eval(script);
  };
  is_main_thread() ? deliver() : post_main(deliver);
}

// Components hear an event in the order they were added and the run callback comes last. The
// callback is empty until run() stores it.
void App::dispatch_event(RunEvent event) {
  for (auto& c : components_) c->on_event(*this, event);
  if (run_callback_) run_callback_(*this, event);
}

void App::request_exit(int code) {
  auto exit_now = [this, code] {
    // The first request wins. The flag is set before dispatching, so a listener that asks to exit
    // again while handling ExitRequested neither changes the code nor sends the event a second
    // time.
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    dispatch_event(RunEvent::ExitRequested);
    for (Window* w : windows_->all()) w->destroy();
    g_application_quit(G_APPLICATION(gtk_app_.get()));
  };
  is_main_thread() ? exit_now() : post_main(exit_now);
}

std::expected<void, std::string> App::restart(const std::filesystem::path& program,
                                              const std::vector<std::string>& args) {
  // The waiter learns that we are gone from the pipe's end of file: only our process holds the
  // write end (close-on-exec keeps it from every program we start), and unlike polling a pid this
  // does not see our zombie as alive.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot restart: ") + std::strerror(errno));
  std::string path = program.string();
  // The strings and the pointer array are made before the fork: another thread may hold the heap
  // lock at that moment, and a child that allocated could then wait on it forever.
  std::vector<std::string> argv_text = args;
  if (argv_text.empty()) argv_text.push_back(path);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(std::string("cannot restart: ") + std::strerror(err));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here: the parent has other threads. Every inherited
    // descriptor but the pipe goes at once, so the waiter holds none of our connections (the
    // session bus's above all) while it waits.
    ::close(fds[1]);
    // With the read end at 7 this closes 3 to 6 and the next call closes 8 upwards. With it at 3
    // nothing lies between, and a range of 3 to 2 would be invalid. Descriptors 0 to 2 stay open
    // for the new program.
    if (fds[0] > 3) ::close_range(3, static_cast<unsigned>(fds[0]) - 1, 0);
    ::close_range(static_cast<unsigned>(fds[0]) + 1, ~0U, 0);
    ::setsid();  // nothing that ends our session or process group ends the waiter
    char byte;
    ssize_t n;
    // Blocks until the last write end is closed, when read returns 0. An interrupted read is
    // retried; any other error also ends the wait.
    do n = ::read(fds[0], &byte, 1);
    while (n > 0 || (n < 0 && errno == EINTR));
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  // The write end stays open until this process exits.
  request_exit(0);
  // Success means only that the waiter is in place. The exit may still be queued, and a failing
  // execv shows only later, as the waiter's status 127.
  return {};
}

std::expected<std::filesystem::path, std::string> App::app_data_dir() const {
  return platform::app_data_dir(process_env(), config_.identifier);
}

std::filesystem::path App::exe_dir() const {
  // When the executable's path is unknown the result is an empty path, not an error, so a name
  // joined to it becomes a relative path.
  auto exe = current_exe();
  return exe ? exe->parent_path() : std::filesystem::path();
}

std::filesystem::path App::resource_dir() const {
  // Installed layouts keep resources beside the executable.
  return exe_dir();
}

void App::setup_view(Window& window) {
  guard_navigation(window, config_.names, config_.open_link);
  guard_media_permissions(window.webview(), config_.names.app_origin(), config_.automation);
  // Asked once per window here, while window_op_allowed asks the function again at each check.
  // Without a function the list is empty.
  auto ops = config_.window_operations ? config_.window_operations(window.label()) : std::vector<std::string>{};
  attach_ipc(window, ops, &routes_, config_.names);
  std::string allow = config_.names.app_origin() + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  for (auto& c : components_) {
    auto script = c->page_script_scoped();
    if (!script) continue;
    // The content manager keeps its own reference, so ours may be dropped at the end of each pass.
    // allow_list confines the script to pages of the app origin.
    g_autoptr(WebKitUserScript) us = webkit_user_script_new(
        script->source.c_str(),
        script->main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(window.content_manager(), us);
  }
  // A separate loop, so that the page scripts of all components are added before the first one is
  // told of the window.
  for (auto& c : components_) {
    c->window_created(window);
    c->webview_created(window);
  }
}

void App::on_ready() {
  if (ready_) return;
  ready_ = true;
  auto data_dir = app_data_dir();
  // Without a data directory the web data goes to a folder named after the identifier under the
  // temporary directory, and start-up continues.
  auto base = data_dir ? *data_dir : std::filesystem::temp_directory_path() / config_.identifier;
  const AppNames& names = config_.names;
  WebContextOptions options{base / "webview",
                            base / "webview-cache",
                            names.app_scheme,
                            names.app_host,
                            embedded_assets(names.asset_resource_prefix),
                            config_.automation,
                            names.program_name,
                            [this]() -> WebKitWebView* {
                              // Looked up at each call, because no window exists yet when the
                              // options are filled. The first configured window counts as the main
                              // one; the result is null when none is configured or it is not
                              // there.
                              Window* main =
                                  config_.windows.empty() ? nullptr : windows_->get(config_.windows[0].label);
                              return main ? main->webview() : nullptr;
                            }};
  init_web_context(options);
  for (const auto& w : config_.windows) {
    auto created = windows_->create(w);
    if (!created) std::cerr << names.log_prefix() << "window " << w.label << " failed: " << created.error() << '\n';
  }
  // Runs after the configured windows were created. A window or component that fails is logged and
  // the rest go on, whereas a failing setup hook ends the process with status 1.
  for (auto& c : components_) {
    if (auto r = c->initialize(*this); !r)
      std::cerr << names.log_prefix() << "component " << c->name() << " failed to start: " << r.error() << '\n';
  }
  if (setup_) {
    if (auto r = setup_(*this); !r) {
      std::cerr << "error while running setup hook: " << r.error() << '\n';
      std::exit(1);
    }
  }
  dispatch_event(RunEvent::Ready);
}

int App::run(std::function<void(App&, RunEvent)> callback) {
  run_callback_ = std::move(callback);
  g_signal_connect(gtk_app_.get(), "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cmd, gpointer data) -> int {
                     auto* app = static_cast<App*>(data);
                     // G_APPLICATION_HANDLES_COMMAND_LINE brings every start through this signal.
                     // A local command line is this process's own start; a remote one was
                     // forwarded by a second process and must not set things up again.
                     if (!g_application_command_line_get_is_remote(cmd)) {
                       app->on_ready();
                       return 0;
                     }
                     std::vector<std::string> args;
                     int argc = 0;
                     g_auto(GStrv) argv = g_application_command_line_get_arguments(cmd, &argc);
                     for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
                     const gchar* cwd = g_application_command_line_get_cwd(cmd);
                     // Comes before the callback below, which takes args by move and leaves
                     // nothing to read.
                     if (auto* links = app->component<DeepLinks>()) links->handle_forwarded_args(args);
                     if (auto* single = app->component<SingleInstance>(); single && single->callback())
                       single->callback()(*app, std::move(args), cwd ? cwd : "");
                     return 0;
                   }),
                   this);
  // Keeps the loop running when nothing else holds it, such as an open window. g_application_quit
  // ends it regardless of this hold.
  g_application_hold(G_APPLICATION(gtk_app_.get()));
  // A logout or a plain kill ends the program through the normal exit path, so whatever the run
  // callback stops on exit is stopped then too.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // GLib calls this from the main loop, not inside the signal handler, so request_exit may do
    // ordinary work. The source stays installed, and a second signal meets the exiting_ guard.
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<App*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  auto args = config_.args;
  auto argv = c_argv(args);
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), static_cast<int>(args.size()), argv.data());
  // Covers a loop that ended without request_exit, so listeners still get ExitRequested before
  // Exit.
  if (!exiting_) {
    exiting_ = true;
    dispatch_event(RunEvent::ExitRequested);
  }
  dispatch_event(RunEvent::Exit);
  // A nonzero code given to request_exit wins; otherwise the status from GApplication is returned.
  return exit_code_ ? exit_code_ : status;
}

AppBuilder& AppBuilder::component(std::unique_ptr<Component> component) {
  components_.push_back(std::move(component));
  return *this;
}
AppBuilder& AppBuilder::on_window_event(std::function<void(App&, Window&, WindowEvent&)> hook) {
  window_hook_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(std::function<bool(App&, const InvokeRequest&, Reply)> handler) {
  invoke_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<std::expected<void, std::string>(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(AppConfig config) {
  auto app = std::unique_ptr<App>(new App());
  // The callbacks below keep this raw pointer. It stays valid while they exist because the App has
  // a fixed heap address and owns the objects that hold them.
  App* self = app.get();
  app->config_ = std::move(config);
  // Moves the builder's contents out, so a builder serves for one build.
  app->components_ = std::move(components_);
  app->states_ = std::move(states_);
  app->window_hook_ = std::move(window_hook_);
  app->invoke_ = std::move(invoke_);
  app->setup_ = std::move(setup_);
  // The thread that calls build becomes the main thread, so run() belongs on the same one.
  mark_main_thread();

  app->windows_ = std::make_unique<WindowManager>(
      [self](Window& w, WindowEvent& e) {
        // The application's hook gets each event before the page does, and kinds not listed below
        // reach the hook alone.
        if (self->window_hook_) self->window_hook_(*self, w, e);
        const AppNames& names = self->config_.names;
        switch (e.kind) {
          case WindowEventKind::Resized:
            self->emit_to(w.label(), names.window_event(kWindowResized), w.inner_size());
            break;
          case WindowEventKind::Focused:
            self->emit_to(w.label(), names.window_event(kWindowFocusChanged), true);
            break;
          case WindowEventKind::Unfocused:
            self->emit_to(w.label(), names.window_event(kWindowFocusChanged), false);
            break;
          case WindowEventKind::ScaleChanged:
            self->emit_to(w.label(), names.window_event(kWindowScaleChanged), w.scale_factor());
            break;
          default:
            break;
        }
      },
      [self](Window& w) { self->setup_view(w); }, app->config_.page_console);

  app->routes_.invoke = [self](const InvokeRequest& request, Reply reply) {
    // Components are asked in the order they were added, and the first to answer true ends the
    // search. The reply is moved only into the final handler, as each component before it may need
    // it.
    for (auto& c : self->components_)
      if (c->api_extension(*self, request, reply)) return true;
    return self->invoke_ && self->invoke_(*self, request, std::move(reply));
  };
  app->routes_.emit = [self](const std::string& event, const nlohmann::ordered_json& payload) {
    self->emit(event, payload);
  };
  app->routes_.emit_to = [self](const std::string& label, const std::string& event,
                                const nlohmann::ordered_json& payload) { self->emit_to(label, event, payload); };
  app->routes_.window_op = run_window_operation;
  app->routes_.window_op_allowed = [self](const std::string& label, const std::string& op) {
    if (!self->config_.window_operations) return false;
    auto ops = self->config_.window_operations(label);
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  };

  bool unique = app->component<SingleInstance>() != nullptr;
  if (unique) {
    g_autoptr(GError) bus_error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (!bus) {
      std::cerr << app->config_.names.log_prefix() << "no session bus (" << error_text(bus_error, "unknown error")
                << "); running as an unforwarded single instance\n";
      // Dropping uniqueness lets the program start without a bus; a second start is then not
      // forwarded.
      unique = false;
    }
  }
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!unique) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  app->gtk_app_ = GObjectPtr<GtkApplication>(gtk_application_new(app->config_.identifier.c_str(), flags));
  if (!app->gtk_app_) return std::unexpected("invalid application identifier " + app->config_.identifier);
  GApplication* gapp = G_APPLICATION(app->gtk_app_.get());

  g_autoptr(GError) error = nullptr;
  // Registering here, ahead of run(), settles which process is the primary before a window or web
  // context is made.
  if (!g_application_register(gapp, nullptr, &error)) return std::unexpected(error_text(error, "registration failed"));
  if (g_application_get_is_remote(gapp)) {
    // Hand our arguments and working directory to the running instance, then end.
    auto args = app->config_.args;
    auto argv = c_argv(args);
    g_application_run(gapp, static_cast<int>(args.size()), argv.data());
    std::exit(0);
  }
  return app;
}

}  // namespace platform
