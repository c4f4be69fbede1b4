#pragma once
// Starting the daemon and the engine: port choice, environment, spawn, and the daemon's
// readiness announcement.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/environment.hpp"
#include "platform/env.hpp"

namespace platform {
class App;
}

namespace vask {

std::expected<void, std::string> start_daemon(platform::App& app);
std::expected<void, std::string> start_engine(platform::App& app);
// Runs in the blocking-task pool: announces the daemon once its /health says ok, for 30 s.
void await_daemon_ready(platform::App& app, uint16_t port);

// The `url` of the daemon's ready line; nothing for any other line.
std::optional<std::string> parse_daemon_ready_url(std::string_view line);
// Only a loopback http URL may redirect where the interface finds the daemon.
bool is_loopback_http_url(std::string_view url);

// Prior ports from "desktop-services.json" (which this program never writes).
std::optional<uint16_t> prior_daemon_port_from_file(const nlohmann::json& file);
std::optional<uint16_t> prior_engine_port_from_file(const nlohmann::json& file);
std::optional<uint16_t> engine_port_from_url(std::string_view url);

struct DaemonEnvInputs {
  DesktopEnvironment environment = DesktopEnvironment::Stable;
  uint16_t port = 0;
  uint16_t engine_port = 0;
  std::string marketplace_url, server_url, account_url, registry_url, realm;
  std::string auth_mode;
  std::optional<std::filesystem::path> data_root, token_path, node_dir;
  std::optional<std::string> path;
};
// The variables the daemon gets on top of the shell's environment, and the lines to print.
struct ChildVariables {
  std::map<std::string, std::optional<std::string>> vars;
  std::vector<std::string> stdout_lines;
};
ChildVariables daemon_variables(const DaemonEnvInputs& in, const platform::EnvSnapshot& shell_env);

struct EngineEnvInputs {
  uint16_t port = 0;
  std::optional<std::filesystem::path> data_root, token_path, node_resource_dir, engine_assets_dir, bun;
  std::optional<std::string> path;
};
ChildVariables engine_variables(const EngineEnvInputs& in, const platform::EnvSnapshot& shell_env);

// "enforce" from "packaged default", or the operator's VASK_DAEMON_LOCAL_AUTH untrimmed.
std::pair<std::string, std::string> daemon_local_auth_mode(const platform::EnvSnapshot& env);

}  // namespace vask
