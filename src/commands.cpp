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
#include "services/supervisor.hpp"

namespace vask {
namespace {

using Result = std::expected<nlohmann::ordered_json, std::string>;

Result run_command(platform::App& app, std::string_view name, const CommandArgs& args) {
  auto& state = app.state<DesktopRuntimeState>();
  const auto& env = platform::process_env();
  if (name == "desktop_runtime_info") return desktop_runtime_info(state, env);
  if (name == "desktop_daemon_local_token") {
    auto token = desktop_daemon_local_token(env);
    if (!token) return std::unexpected(token.error());
    return *token ? nlohmann::ordered_json(**token) : nlohmann::ordered_json();
  }
  if (name == "desktop_diagnostics") return desktop_diagnostics(state, env);
  if (name == "restart_daemon") {
    if (auto r = restart_daemon(app); !r) return std::unexpected(r.error());
    return nullptr;
  }
  // Routed and decoded already; the body arrives with its feature.
  return std::unexpected(fmt::format("{} is not available in this build yet", name));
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
  if (spec->mode == CommandMode::Sync) {
    reply(guarded(app, spec->name, *args));
  } else {
    platform::run_blocking([&app, name = spec->name, args = std::move(*args), reply = std::move(reply)] {
      reply(guarded(app, name, args));
    });
  }
  return true;
}

}  // namespace vask
