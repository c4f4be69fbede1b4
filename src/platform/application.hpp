#pragma once
// The application: components, managed state, hooks, windows, events and the event loop,
// on GtkApplication (which also gives single-instance forwarding over the session bus).
#include <any>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_names.hpp"
#include "platform/component.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/ipc.hpp"
#include "platform/navigation.hpp"
#include "platform/window.hpp"

typedef struct _GtkApplication GtkApplication;

namespace platform {

struct AppConfig {
  std::string identifier;
  std::string product_name;
  AppNames names;
  std::vector<std::string> args;       // argv as received, program name first
  std::vector<WindowOptions> windows;  // created when the loop is ready, before the setup hook
  // Window operations the window with this label may call (snake case).
  std::function<std::vector<std::string>(const std::string& label)> window_operations;
  bool automation = false;
  // Every page's console goes to standard output too (for a developer, and the start-up benchmark).
  bool page_console = false;
  // Where an http(s) link the user follows in a window's top frame goes instead of that frame.
  OpenLink open_link;
};

class App;
using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

// The single-instance component: a second start forwards its arguments and working directory to
// the running instance and ends.
class SingleInstance final : public Component {
 public:
  explicit SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  const SecondInstanceCallback& callback() const { return callback_; }

 private:
  SecondInstanceCallback callback_;
};

class App {
 public:
  App(const App&) = delete;
  ~App();

  template <class T>
  T& state() {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) fatal_missing_state(typeid(T).name());
    return *std::any_cast<std::shared_ptr<T>&>(it->second);
  }
  template <class T>
  T* component() {
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get())) return p;
    return nullptr;
  }

  const AppConfig& config() const { return config_; }
  WindowManager& windows() { return *windows_; }

  // Broadcast to every web view, or to one window; callable from any thread.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  // Emits from a worker thread and waits, at most `limit`, until every window showing the app page
  // has run the event. Answers whether they all did in time.
  bool emit_and_wait(std::string_view event, const nlohmann::ordered_json& payload, std::chrono::milliseconds limit);
  void emit_to(const std::string& label, std::string_view event, const nlohmann::ordered_json& payload);

  // Ends the event loop through the normal exit path (exit requested, then exit).
  void request_exit(int code = 0);
  // Ends the process through the normal exit path and starts `program` with `args` (program name
  // first) once it has gone, so the new process can take the single-instance name.
  std::expected<void, std::string> restart(const std::filesystem::path& program, const std::vector<std::string>& args);

  // Runs the event loop; returns the exit code.
  int run(std::function<void(App&, RunEvent)> callback);

  std::expected<std::filesystem::path, std::string> app_data_dir() const;
  std::filesystem::path exe_dir() const;
  std::filesystem::path resource_dir() const;
  GtkApplication* gtk_app() const { return gtk_app_.get(); }

 private:
  friend class AppBuilder;
  App() = default;
  [[noreturn]] static void fatal_missing_state(const char* type);
  void on_ready();
  void setup_view(Window& window);
  void dispatch_event(RunEvent event);

  AppConfig config_;
  std::vector<std::unique_ptr<Component>> components_;
  std::unordered_map<std::type_index, std::any> states_;
  std::function<void(App&, Window&, WindowEvent&)> window_hook_;
  std::function<bool(App&, const InvokeRequest&, Reply)> invoke_;
  std::function<std::expected<void, std::string>(App&)> setup_;
  std::function<void(App&, RunEvent)> run_callback_;
  std::unique_ptr<WindowManager> windows_;
  IpcRoutes routes_;
  GObjectPtr<GtkApplication> gtk_app_;
  bool ready_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

class AppBuilder {
 public:
  AppBuilder& component(std::unique_ptr<Component> component);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_[std::type_index(typeid(T))] = std::move(value);
    return *this;
  }
  AppBuilder& on_window_event(std::function<void(App&, Window&, WindowEvent&)> hook);
  AppBuilder& invoke_handler(std::function<bool(App&, const InvokeRequest&, Reply)> handler);
  AppBuilder& setup(std::function<std::expected<void, std::string>(App&)> hook);
  // Registers with the session bus. A second process hands its arguments to the running
  // instance here and ends with status 0.
  std::expected<std::unique_ptr<App>, std::string> build(AppConfig config);

 private:
  std::vector<std::unique_ptr<Component>> components_;
  std::unordered_map<std::type_index, std::any> states_;
  std::function<void(App&, Window&, WindowEvent&)> window_hook_;
  std::function<bool(App&, const InvokeRequest&, Reply)> invoke_;
  std::function<std::expected<void, std::string>(App&)> setup_;
};

}  // namespace platform
