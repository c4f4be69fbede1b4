#pragma once
// What the web interface learns at boot (runtime info, the daemon's local token) and the
// diagnostics snapshot of the shell's services and endpoints.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/environment.hpp"
#include "core/runtime_state.hpp"
#include "platform/env.hpp"

namespace vask {

inline constexpr uint16_t kDefaultDaemonPort = 23478;
inline constexpr uint16_t kDefaultEnginePort = 5231;
inline constexpr std::string_view kDefaultDaemonUrl = "http://127.0.0.1:23478";

struct DesktopServiceInfo {
  std::string name;
  std::string label;
  bool required = false;
  bool local = false;
  std::optional<uint32_t> pid;
  std::string status;  // "notStarted" while the record is empty
  std::optional<std::string> last_message;
  std::optional<std::string> last_error;
  std::optional<int32_t> exit_code;
  std::optional<int32_t> signal;
  std::optional<uint64_t> updated_at;
};

struct DesktopEndpointInfo {
  std::string name;
  std::string label;
  std::string url;
  bool checked = true;
  bool reachable = false;
};

// Absent values are written as null, never left out.
nlohmann::ordered_json to_json(const DesktopServiceInfo& info);
nlohmann::ordered_json to_json(const DesktopEndpointInfo& info);

// The recorded engine port, else 5231.
uint16_t current_engine_port(DesktopRuntimeState& state);

// {daemonUrl, engineUrl, environment, appVersion, accountBaseUrl, vaskServerBaseUrl, marketplaceUrl}.
nlohmann::ordered_json desktop_runtime_info(DesktopRuntimeState& state, const platform::EnvSnapshot& env);

// The trimmed content of the daemon's token file; null when there is no path, no file or only
// white space in it; an error text for any other read failure.
std::expected<std::optional<std::string>, std::string> desktop_daemon_local_token(const platform::EnvSnapshot& env);

DesktopServiceInfo service_info(DesktopRuntimeState& state, std::string_view name, std::string_view label,
                                bool required, bool local);
// account, server, marketplace, engine, daemon; account and server are required and local in dev.
std::vector<DesktopServiceInfo> service_infos(DesktopRuntimeState& state, DesktopEnvironment environment);

DesktopEndpointInfo endpoint_info(std::string_view name, std::string_view label, std::string_view url, bool reachable);
// engine, daemon, marketplace, account, server; blocks for the connection attempts.
std::vector<DesktopEndpointInfo> endpoint_infos(const platform::EnvSnapshot& env, DesktopEnvironment environment,
                                                std::string_view daemon_url, std::string_view engine_url);

// The diagnostics snapshot. Blocks for seconds while the endpoints are tried: call it off the
// main thread.
std::expected<nlohmann::ordered_json, std::string> desktop_diagnostics(DesktopRuntimeState& state,
                                                                       const platform::EnvSnapshot& env);

}  // namespace vask
