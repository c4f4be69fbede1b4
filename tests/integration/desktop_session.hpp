#pragma once
// What a desktop session adds around the shell in tests: a window manager, a notification service
// and a tray host's watcher on the test's session bus, and ways to look at windows as the user
// would (mapped or not) and to use the tray menu over the bus as a tray host does.
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "shell_process.hpp"

namespace vask::testing {

inline std::filesystem::path fixtures_dir() { return std::filesystem::path(__FILE__).parent_path() / "fixtures"; }

// Output of a command run through the shell (stderr dropped).
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Whether the running instance of the application answers a call that its main loop handles (the
// list of its actions). Once it has, whatever that loop had been given before, a forwarded command
// line or a window's close, has been handled, and a loop that has stopped never answers.
inline bool main_loop_answers(const std::string& app_id) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  std::string path = "/" + app_id;
  std::ranges::replace(path, '.', '/');
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, app_id.c_str(), path.c_str(), "org.gtk.Actions", "List", nullptr,
                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
  return reply != nullptr;
}

// A helper process of the test, ended with SIGTERM when the test ends.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Helper() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Helper(const Helper&) = delete;

 private:
  pid_t pid_ = -1;
};

// Openbox, a notification service and a status-notifier watcher (both python3-dbusmock, logging
// every call they receive).
class DesktopSession {
 public:
  explicit DesktopSession(const TestHome& home)
      : notifications_log_(home.root() / "notifications.log"), watcher_log_(home.root() / "watcher.log") {
    window_manager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
    notifications_.emplace(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "-t", "notification_daemon",
                                                    "-l", notifications_log_.string()});
    watcher_.emplace(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "-t",
                                              (fixtures_dir() / "status_notifier_watcher.py").string(), "-l",
                                              watcher_log_.string()});
    using namespace std::chrono_literals;
    ready_ = eventually([] { return !command_output("wmctrl -m").empty(); }, 60s) &&
             eventually([] { return bus_name_has_owner("org.freedesktop.Notifications"); }, 60s) &&
             eventually([] { return bus_name_has_owner("org.kde.StatusNotifierWatcher"); }, 60s);
  }
  bool ready() const { return ready_; }

  std::string notifications_log() const { return slurp(notifications_log_); }
  std::string watcher_log() const { return slurp(watcher_log_); }
  // The object path the shell registered its tray item under, once it has.
  std::optional<std::string> tray_item_path() const {
    auto log = watcher_log();
    auto at = log.find("RegisterStatusNotifierItem \"");
    if (at == std::string::npos) return std::nullopt;
    at += std::string("RegisterStatusNotifierItem \"").size();
    return log.substr(at, log.find('"', at) - at);
  }

  static bool bus_name_has_owner(const std::string& name) {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned;
  }

 private:
  std::filesystem::path notifications_log_, watcher_log_;
  std::optional<Helper> window_manager_, notifications_, watcher_;
  bool ready_ = false;
};

// "IsViewable", "IsUnMapped" or "IsUnviewable" for the shell's first window with exactly this
// title; empty when there is none. (The tray's fallback window carries the same title under
// another class.)
inline std::string map_state(const std::string& title) {
  std::istringstream ids(command_output("xdotool search --name '^" + title + "$'"));
  std::string id, info;
  while (std::getline(ids, id) && info.empty())
    if (command_output("xprop -id " + id + " WM_CLASS").find("\"vask-desktop\"") != std::string::npos)
      info = command_output("xwininfo -id " + id);
  auto at = info.find("Map State: ");
  if (at == std::string::npos) return "";
  at += std::string("Map State: ").size();
  return info.substr(at, info.find('\n', at) - at);
}

// The tray menu as a tray host sees it over the bus (the dbusmenu protocol), and its items used
// as a host uses them when the user picks one.
class TrayMenu {
 public:
  TrayMenu(std::string bus_name, const std::string& item_path)
      : bus_name_(std::move(bus_name)), bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_autoptr(GVariant) reply = call(item_path, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
    if (!reply) return;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    menu_path_ = g_variant_get_string(value, nullptr);
  }
  TrayMenu(const TrayMenu&) = delete;

  // (id, label) of the top-level items, in menu order.
  std::vector<std::pair<int, std::string>> items() {
    std::vector<std::pair<int, std::string>> out;
    const char* properties[] = {"label", nullptr};
    g_autoptr(GVariant) reply = call(menu_path_, "com.canonical.dbusmenu", "GetLayout",
                                     g_variant_new("(ii^as)", 0, -1, properties), "(u(ia{sv}av))");
    if (!reply) return out;
    g_autoptr(GVariant) layout = g_variant_get_child_value(reply, 1);
    g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      gint32 id = 0;
      g_variant_get_child(child, 0, "i", &id);
      g_autoptr(GVariant) props = g_variant_get_child_value(child, 1);
      const char* label = nullptr;
      out.emplace_back(id, g_variant_lookup(props, "label", "&s", &label) ? label : "");
    }
    return out;
  }

  bool click(int id) {
    g_autoptr(GVariant) reply = call(menu_path_, "com.canonical.dbusmenu", "Event",
                                     g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    return reply != nullptr;
  }

  bool click(const std::string& label) {
    for (const auto& [id, text] : items())
      if (text == label) return click(id);
    return false;
  }

  const std::string& menu_path() const { return menu_path_; }

 private:
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* args, const char* type) {
    if (!bus_ || path.empty()) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    return g_dbus_connection_call_sync(bus_.get(), bus_name_.c_str(), path.c_str(), iface, method, args,
                                       type ? G_VARIANT_TYPE(type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
  }

  std::string bus_name_;
  platform::GObjectPtr<GDBusConnection> bus_;
  std::string menu_path_;
};

}  // namespace vask::testing
