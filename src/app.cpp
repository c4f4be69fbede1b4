/*
 * Assembles the desktop application and runs its event loop. run turns the manifest into a
 * platform configuration, registers components, shared state and hooks with the builder, builds,
 * and enters the loop. The setup hook looks up by type what run registered, so the two must agree;
 * it handles links, records the environment, starts the updater and services, and puts up the
 * tray. The run-event hook stops the sidecars and drops the tray, which a global in this file
 * owns.
 */
#include "app.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app_manifest.hpp"
#include "commands.hpp"
#include "core/environment.hpp"
#include "core/runtime_state.hpp"
#include "desktop/instance_links.hpp"
#include "desktop/small_commands.hpp"
#include "desktop/update.hpp"
#include "desktop/windows.hpp"
#include "native_dialogs.hpp"
#include "native_shell.hpp"
#include "platform/application.hpp"
#include "platform/components.hpp"
#include "platform/deep_links.hpp"
#include "platform/env.hpp"
#include "platform/opener.hpp"
#include "platform/runtime.hpp"
#include "platform/tray.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

constexpr size_t kContextStackSize = 8u * 1024 * 1024;

// The tray icon lives until the application exits.
std::unique_ptr<platform::Tray> g_tray;

// Returns a built context or ends the process: it aborts if the thread cannot start and exits with
// 101 if the manifest fails its checks, so the caller has no error to handle. The job can live on
// this stack because the thread is joined before the result is read.
manifest::ApplicationContext build_context_on_big_stack() {
  struct Job {
    // Starts as an error because a default-constructed expected would hold an empty context and
    // count as success.
    std::expected<manifest::ApplicationContext, std::string> result = std::unexpected(std::string("not built"));
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      +[](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        j->result = manifest::build_application_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.result.error().c_str());
    std::exit(101);
  }
  return std::move(*job.result);
}

platform::WindowOptions main_window_options(const manifest::WindowConfig& w, const platform::AppNames& names) {
  platform::WindowOptions o;
  o.label = w.label;
  o.title = w.title;
  o.url = names.app_origin() + "/" + w.page;
  o.width = w.width;
  o.height = w.height;
  o.min_width = w.min_width;
  o.min_height = w.min_height;
  o.decorations = w.decorations;
  o.file_drop = w.file_drop;
  o.background = w.background;
  return o;
}

// Needs both the variable set to exactly 1 and the argument; either alone does nothing. The scan
// starts at 1 to skip the program's name.
bool automation_requested(const std::vector<std::string>& args) {
  auto flag = platform::process_env().text("VASK_DESKTOP_AUTOMATION");
  if (!flag || *flag != "1") return false;
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--automation") return true;
  return false;
}

// The indicator takes a picture file; the compiled-in icon is written to a runtime folder.
std::expected<std::filesystem::path, std::string> write_tray_icon(platform::App& app) {
  g_autoptr(GBytes) png = g_resources_lookup_data("/vask-icons/128x128.png", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!png) return std::unexpected(std::string("the tray picture is missing from the executable"));
  const auto& env = platform::process_env();
  std::filesystem::path dir;
  // An unset or empty runtime directory falls through to the data folder, then to the temporary
  // one. With XDG_RUNTIME_DIR at /run/user/1000 the file is
  // /run/user/1000/vask-desktop/tray-icon.png.
  if (auto runtime = env.text("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    dir = std::filesystem::path(*runtime) / "vask-desktop";
  else if (auto data = app.app_data_dir())
    dir = *data / "tray";
  else
    dir = std::filesystem::temp_directory_path() / "vask-desktop";
  // The error code keeps a failed creation from throwing; if the folder is missing, the stream
  // cannot open and the check after the write reports it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto file = dir / "tray-icon.png";
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) return std::unexpected("cannot write the tray picture to " + file.string());
  return file;
}

std::expected<void, std::string> build_tray(platform::App& app) {
  auto icon = write_tray_icon(app);
  if (!icon) return std::unexpected(icon.error());
  platform::TrayOptions options;
  options.id = "main-tray";
  options.menu = {{"tray:show", "显示主界面", true}, {"tray:quit", "退出 Vask", true}};
  options.menu_on_left_click = false;
  options.tooltip = "Vask";
  options.icon_file = *icon;
  // Both callbacks hold the application by reference, so it has to outlive the tray.
  options.on_menu = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
  options.on_icon_event = [&app](const platform::TrayIconEvent& event) { handle_tray_click(app, event); };
  auto tray = platform::create_tray(options);
  if (!tray) return std::unexpected(tray.error());
  // Without this move the tray would be destroyed on return.
  g_tray = std::move(*tray);
  return {};
}

}  // namespace

// A failed maximize or scheme registration is logged and start-up goes on; a failed tray becomes
// the error of the whole setup.
std::expected<void, std::string> setup_desktop_shell(platform::App& app) {
  if (auto r = maximize_main_window(app); !r)
    std::cerr << "[vask-desktop] maximize main window skipped: " << r.error() << '\n';

  auto* links = app.component<platform::DeepLinks>();
  if (links) {
    // Links opened later and links present at start both go through handle_deep_link. The payload
    // here is JSON, so anything but an array is ignored and entries that are not strings are
    // skipped.
    links->on_open_url([&app](const nlohmann::ordered_json& urls) {
      if (!urls.is_array()) return;
      for (const auto& url : urls)
        if (url.is_string()) handle_deep_link(app, url.get<std::string>());
    });
    if (auto start_links = links->current())
      for (const auto& url : *start_links) handle_deep_link(app, url);
    if (auto r = links->register_schemes(app.config().identifier, app.config().product_name); !r)
      std::cerr << "[vask-desktop] deep link registration skipped: " << r.error() << '\n';
  }

  auto environment = DesktopEnvironment::from_env(platform::process_env());
  auto& state = app.state<DesktopRuntimeState>();
  // Recorded before the updater and services start, so code they run finds it set.
  state.environment.set(std::string(environment.name()));
  std::cout << "[vask-desktop] environment: " << environment.name() << std::endl;

  start_desktop_updater(app, environment != DesktopEnvironment::Dev);
  start_runtime_services(app, environment);
  return build_tray(app);
}

// Both events clean up, so cleanup_sidecars has to tolerate a second call. The tray is dropped
// explicitly at Exit because the global would otherwise last until static destruction.
void handle_run_event(platform::App& app, platform::RunEvent event) {
  switch (event) {
    case platform::RunEvent::ExitRequested:
      cleanup_sidecars(app);
      break;
    case platform::RunEvent::Exit:
      cleanup_sidecars(app);
      g_tray.reset();
      break;
    default:
      break;
  }
}

int run(int argc, char** argv, std::optional<UpdaterSettings> updater_settings) {
  auto context = build_context_on_big_stack();
  // Settings passed in replace the manifest's as a whole; nothing is merged field by field.
  if (!updater_settings)
    updater_settings = UpdaterSettings{.endpoint = context.update.endpoint,
                                       .public_key = context.update.public_key,
                                       .package_version = context.version_text};

  std::vector<std::string> args(argv, argv + argc);
  platform::AppConfig config;
  config.identifier = context.identifier;
  config.product_name = context.product_name;
  config.names = context.names;
  config.args = args;
  config.windows = {main_window_options(context.main_window, context.names)};
  config.automation = automation_requested(args);
  // Lets a developer (and the start-up benchmark) follow the page's console from a terminal.
  config.page_console = platform::process_env().text("VASK_DESKTOP_PAGE_CONSOLE") == "1";
  // The grants are copied into the callback because the released application outlives this
  // function's local context.
  config.window_operations = [grants = context.grants](const std::string& label) {
    return manifest::granted_window_operations(grants, label);
  };
  // The task owns a copy of the address, since the reference may be gone when it runs. The opener
  // options are worked out here, before the task is handed over.
  config.open_link = [](const std::string& address) {
    platform::run_blocking([address, options = desktop_opener_options()] {
      if (auto opened = platform::open_with_default_opener(address, options); !opened)
        std::cerr << "[vask-desktop] opening a followed link failed: " << opened.error() << '\n';
    });
  };

  // The child-process component gets the options function itself, not its result. updater_settings
  // is moved out in this chain and must not be read after it.
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::SingleInstance>(handle_second_instance))
      .component(std::make_unique<platform::DeepLinks>(context.url_schemes))
      .component(std::make_unique<NativeDialogs>())
      .component(std::make_unique<NativeShell>(
          std::make_unique<platform::ChildProcessComponent>(context.names.script_global, desktop_opener_options)))
      .component(std::make_unique<platform::NotificationsComponent>())
      .manage(std::make_shared<DesktopRuntimeState>())
      .manage(std::make_shared<UpdaterSettings>(std::move(*updater_settings)))
      .manage(std::make_shared<DesktopUpdaterSlot>())
      .on_window_event(handle_window_event)
      .invoke_handler(invoke_handler)
      .setup(setup_desktop_shell);

  auto app = builder.build(std::move(config));
  if (!app) {
    std::cerr << "error while building Vask desktop application: " << app.error() << '\n';
    return 101;
  }
  // The flag is looked for only after the build, so the components, SingleInstance among them,
  // have been through it before the process returns 0 without entering the loop. args is still
  // intact because config took a copy.
  for (const auto& a : args)
    if (a == kQuitFlag) return 0;
  int status = (*app)->run(handle_run_event);
  // The application outlives the loop: tasks that still run until the process ends may look it up.
  (void)app->release();
  return status;
}

}  // namespace vask
