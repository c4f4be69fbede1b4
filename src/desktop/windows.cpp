#include "desktop/windows.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/events.hpp"
#include "desktop/popout_labels.hpp"
#include "platform/application.hpp"
#include "platform/notifications.hpp"
#include "platform/runtime.hpp"

namespace vask {
namespace {

constexpr std::string_view kMainWindowMissing = "main window not found";

// Runs `fn` with the main window on the main thread; the error when there is no main window.
template <class F>
std::expected<void, std::string> with_main_window(platform::App& app, F&& fn) {
  std::expected<void, std::string> result;
  platform::call_on_main([&] {
    platform::Window* main = app.windows().get(std::string(kMainWindowLabel));
    if (!main) {
      result = std::unexpected(std::string(kMainWindowMissing));
      return;
    }
    fn(*main);
  });
  return result;
}

}  // namespace

std::expected<void, std::string> focus_main_window(platform::App& app) {
  return with_main_window(app, [](platform::Window& main) {
    main.unminimize();
    main.show();
    // Kept above only while it is raised, so a desktop that refuses to focus it still shows it on
    // top; it never stays above other programs afterwards.
    main.set_keep_above(true);
    main.focus();
    main.set_keep_above(false);
    main.request_attention();
  });
}

void hide_all_windows(platform::App& app) {
  platform::call_on_main([&] {
    for (platform::Window* window : app.windows().all()) window->hide();
  });
}

void restore_all_windows(platform::App& app) {
  platform::call_on_main([&] {
    for (platform::Window* window : app.windows().all())
      if (is_popout_label(window->label())) window->show();
  });
  (void)focus_main_window(app);
}

std::expected<void, std::string> maximize_main_window(platform::App& app) {
  return with_main_window(app, [](platform::Window& main) {
    main.unminimize();
    main.show();
    main.maximize();
  });
}

void handle_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  if (window.label() == kMainWindowLabel) {
    // Closing the main window parks the program in the tray; only the tray menu or a second start
    // with the quit flag ends it.
    event.prevent_close = true;
    hide_all_windows(app);
    notify_first_tray_park(app);
  } else if (is_popout_label(window.label())) {
    // The main window's pop-out registry learns of the close before the window goes.
    app.emit(events::kPopoutCloseWindow, nlohmann::ordered_json{{"label", window.label()}});
  }
}

void notify_first_tray_park(platform::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return;
  auto marker = *dir / kTrayParkMarker;
  struct stat info;
  if (::stat(marker.c_str(), &info) == 0) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return;
  // The marker goes first: a notice that fails to show is not tried again.
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  ::close(fd);
  platform::Notification notice;
  notice.app_name = app.config().product_name;
  notice.summary = std::string(kTrayParkTitle);
  notice.body = std::string(kTrayParkBody);
  notice.suppress_sound = true;
  // One bus round trip: kept off the main thread.
  platform::run_blocking([notice] { (void)platform::send_notification(notice); });
}

}  // namespace vask
