/*
 * Maps a command name sent by a page to the function that answers it, in two stages. A table row
 * first decodes the JSON arguments into a call that owns them; the call then runs with the
 * application, either at once or through run_blocking, as the row's mode says. invoke_handler
 * drives both stages and answers a known command whether decoding fails, the body fails or it
 * succeeds.
 */
#include "commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "core/runtime_info.hpp"
#include "core/runtime_state.hpp"
#include "desktop/deep_link_routing.hpp"
#include "desktop/files.hpp"
#include "desktop/popouts.hpp"
#include "desktop/prompt_configs.hpp"
#include "desktop/small_commands.hpp"
#include "desktop/update.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"
#include "platform/runtime.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

using json = nlohmann::ordered_json;
using platform::App;
using enum CommandMode;

// A row whose body takes the decoded record `Args`.
template <class Args>
CommandRow command(std::string_view name, CommandMode mode, CommandResult (*body)(App&, const Args&)) {
  // The call keeps its own decoded arguments, so it can run after the raw JSON is gone. The name
  // is only a view and has to outlive the row; the table passes string literals.
  return {name, mode, [name, body](const json& raw) -> std::expected<CommandCall, std::string> {
            auto args = decode_args<Args>(name, raw);
            if (!args) return std::unexpected(args.error());
            return [body, args = std::move(*args)](App& app) { return body(app, args); };
          }};
}

// A row whose body takes no arguments: whatever the page sends is ignored.
CommandRow command(std::string_view name, CommandMode mode, CommandResult (*body)(App&)) {
  // The capture-free lambdas in the table land here: the template above cannot deduce its type
  // from them, but they convert to this plain function pointer.
  return {name, mode, [body](const json&) -> std::expected<CommandCall, std::string> { return body; }};
}

CommandResult null_on_success(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

// Turns an exception into an error that names the command; otherwise a throw would skip the reply.
// Only types derived from std::exception are caught.
CommandResult guarded(std::string_view name, const CommandCall& call, App& app) {
  try {
    return call(app);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{} failed: {}", name, e.what()));
  }
}

}  // namespace

std::string_view command_mode_name(CommandMode mode) {
  switch (mode) {
    case Sync:
      return "sync";
    case SyncOffMain:
      return "sync-off-main";
    case Async:
      return "async";
  }
  // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new mode has no name.
  return "";
}

// Built once on first use and constant afterwards, so pointers into it stay valid.
const std::vector<CommandRow>& command_rows() {
  static const std::vector<CommandRow> rows{
      command("desktop_notify", Sync, desktop_notify),
      command("restart_daemon", Sync, [](App& app) { return null_on_success(restart_daemon(app)); }),
      // The opener waits for its launcher, which may stay in the foreground.
      command("desktop_open_url", SyncOffMain, desktop_open_url),
      command("desktop_copy_text", Sync, desktop_copy_text),
      command("desktop_dock_popout", Sync, desktop_dock_popout),
      command("desktop_move_popout", Sync, desktop_move_popout),
      command("desktop_grab_popout", Sync, desktop_grab_popout),
      command("desktop_list_popouts", Sync, desktop_list_popouts),
      command("desktop_runtime_info", Sync,
              [](App& app) -> CommandResult {
                return desktop_runtime_info(app.state<DesktopRuntimeState>(), platform::process_env());
              }),
      command("desktop_focus_main_window", Sync, desktop_focus_main_window),
      command("desktop_daemon_local_token", Sync,
              [](App&) -> CommandResult {
                auto token = desktop_daemon_local_token(platform::process_env());
                if (!token) return std::unexpected(token.error());
                // Success without a token gives JSON null, which the page can tell from an error.
                return *token ? json(**token) : json();
              }),
      command("get_pending_deep_link", Sync, [](App&) { return get_pending_deep_link(); }),
      command("get_pending_auth_deep_link", Sync, [](App&) { return get_pending_auth_deep_link(); }),
      command("desktop_fs_dialog", Async, desktop_fs_dialog),
      command("desktop_popout_tab", Async, desktop_popout_tab),
      command("desktop_native_view", Async, desktop_native_view),
      command("desktop_diagnostics", Async,
              [](App& app) { return desktop_diagnostics(app.state<DesktopRuntimeState>(), platform::process_env()); }),
      command("desktop_fs_read_file", Async, desktop_fs_read_file),
      command("desktop_check_update", Async, desktop_check_update),
      command("desktop_fs_write_file", Async, desktop_fs_write_file),
      command("desktop_cancel_update", Async, desktop_cancel_update),
      command("desktop_install_update", Async, desktop_install_update),
      command("desktop_read_prompt_config", Async, desktop_read_prompt_config),
      command("desktop_write_prompt_config", Async, desktop_write_prompt_config),
      command("desktop_pick_workspace_folder", Async, desktop_pick_workspace_folder),
  };
  return rows;
}

const CommandRow* find_command(std::string_view name) {
  const auto& rows = command_rows();
  auto it = std::ranges::find(rows, name, &CommandRow::name);
  return it == rows.end() ? nullptr : &*it;
}

// Returns false without touching the reply when the name is unknown, leaving the answer to the
// caller. True means a reply was sent or is left to the task.
bool invoke_handler(App& app, const platform::InvokeRequest& request, platform::Reply reply) {
  const CommandRow* row = find_command(request.command);
  if (!row) return false;
  // Arguments are decoded before the mode is looked at, so bad ones are answered at once and no
  // body runs.
  auto call = row->decode(request.args);
  if (!call) {
    reply(std::unexpected(call.error()));
    return true;
  }
  if (row->mode == Sync) {
    reply(guarded(row->name, *call, app));
  } else {
    // SyncOffMain and Async are treated alike. The task takes over the call and the reply because
    // this function may return before it finishes. The application is held by reference and has to
    // outlive the task, which is why run releases it after the loop.
    platform::run_blocking([&app, name = row->name, call = std::move(*call), reply = std::move(reply)] {
      reply(guarded(name, call, app));
    });
  }
  return true;
}

}  // namespace vask
