#include "commands.hpp"

#include <fmt/format.h>

#include <exception>

#include "core/command_args.hpp"
#include "core/environment.hpp"
#include "core/runtime_info.hpp"
#include "core/runtime_state.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"
#include "platform/runtime.hpp"
#include "desktop/files.hpp"
#include "desktop/instance_links.hpp"
#include "desktop/popouts.hpp"
#include "desktop/prompt_configs.hpp"
#include "desktop/small_commands.hpp"
#include "desktop/update.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

using Result = CommandResult;

Result runtime_command(platform::App& app, std::string_view name) {
  auto& state = app.state<DesktopRuntimeState>();
  const auto& env = platform::process_env();
  if (name == "desktop_runtime_info") return desktop_runtime_info(state, env);
  if (name == "desktop_daemon_local_token") {
    auto token = desktop_daemon_local_token(env);
    if (!token) return std::unexpected(token.error());
    return *token ? nlohmann::ordered_json(**token) : nlohmann::ordered_json();
  }
  return desktop_diagnostics(state, env);
}

// Each name's body, with its decoded arguments.
Result run_command(platform::App& app, std::string_view name, const CommandArgs& args) {
  auto null_on_success = [](std::expected<void, std::string> r) -> Result {
    if (!r) return std::unexpected(r.error());
    return nullptr;
  };
  if (name == "desktop_runtime_info" || name == "desktop_daemon_local_token" || name == "desktop_diagnostics")
    return runtime_command(app, name);
  if (name == "restart_daemon") return null_on_success(restart_daemon(app));
  if (name == "desktop_notify") return desktop_notify(app, std::get<NotifyArgs>(args));
  if (name == "desktop_open_url") return desktop_open_url(app, std::get<UrlArgs>(args));
  if (name == "desktop_copy_text") return desktop_copy_text(app, std::get<TextArgs>(args));
  if (name == "desktop_focus_main_window") return desktop_focus_main_window(app);
  if (name == "desktop_native_view") return desktop_native_view(app, std::get<NativeViewArgs>(args));
  if (name == "desktop_dock_popout") return desktop_dock_popout(app, std::get<LabelArgs>(args));
  if (name == "desktop_grab_popout") return desktop_grab_popout(app, std::get<LabelArgs>(args));
  if (name == "desktop_move_popout") return desktop_move_popout(app, std::get<MovePopoutArgs>(args));
  if (name == "desktop_list_popouts") return desktop_list_popouts(app);
  if (name == "desktop_popout_tab") return desktop_popout_tab(app, std::get<PopoutTabArgs>(args));
  if (name == "get_pending_deep_link") return get_pending_deep_link();
  if (name == "get_pending_auth_deep_link") return get_pending_auth_deep_link();
  if (name == "desktop_fs_dialog") return desktop_fs_dialog(app, std::get<FsDialogArgs>(args));
  if (name == "desktop_fs_read_file") return desktop_fs_read_file(app, std::get<PathArgs>(args));
  if (name == "desktop_fs_write_file") return desktop_fs_write_file(app, std::get<FsWriteArgs>(args));
  if (name == "desktop_pick_workspace_folder") return desktop_pick_workspace_folder(app, std::get<PickFolderArgs>(args));
  if (name == "desktop_read_prompt_config") return desktop_read_prompt_config(app, std::get<PromptNameArgs>(args));
  if (name == "desktop_write_prompt_config") return desktop_write_prompt_config(app, std::get<PromptWriteArgs>(args));
  if (name == "desktop_check_update") return desktop_check_update(app);
  if (name == "desktop_cancel_update") return desktop_cancel_update(app);
  if (name == "desktop_install_update") return desktop_install_update(app);
  return std::unexpected(fmt::format("{} has no body", name));
}

Result guarded(platform::App& app, std::string_view name, const CommandArgs& args) {
  try {
    return run_command(app, name, args);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{} failed: {}", name, e.what()));
  }
}

}  // namespace

bool invoke_handler(platform::App& app, const platform::InvokeRequest& request, platform::Reply reply) {
  const CommandSpec* spec = find_command(request.command);
  if (!spec) return false;
  auto args = decode_command_args(spec->name, request.args);
  if (!args) {
    reply(std::unexpected(args.error()));
    return true;
  }
  // The opener waits for its launcher, which may stay in the foreground: it must not hold the
  // main thread, although its answer is the synchronous command's.
  if (spec->mode == CommandMode::Sync && spec->name != "desktop_open_url") {
    reply(guarded(app, spec->name, *args));
  } else {
    platform::run_blocking([&app, name = spec->name, args = std::move(*args), reply = std::move(reply)] {
      reply(guarded(app, name, args));
    });
  }
  return true;
}

}  // namespace vask
