/*
 * Collects the shell's current state into JSON for the boot information and the diagnostics
 * snapshot, and reads the daemon's local token from disk. Recorded values come from the shared
 * runtime state, with built-in defaults where nothing is recorded, while base URLs come from the
 * selected environment. A diagnostics call copies the service records and recent events first,
 * then probes the endpoints over TCP, and finally assembles the document. State is read through
 * copies, so no lock of it is held while the network is being tried.
 */
#include "core/runtime_info.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "core/data_root.hpp"
#include "core/reachability.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"

namespace vask {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  // Both branches are turned into JSON explicitly because the conditional operator needs one
  // common type.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string daemon_url_or_default(DesktopRuntimeState& state) {
  return state.daemon_url.get().value_or(std::string(kDefaultDaemonUrl));
}

// Built from the port on each call, so it follows the engine when another port is recorded.
std::string engine_url(DesktopRuntimeState& state) {
  return fmt::format("http://127.0.0.1:{}", current_engine_port(state));
}

std::string os_error_text(int error) { return std::system_category().message(error); }

enum class ReadOutcome { Ok, Missing, Failed };

// Reads a whole file; `error` holds the reason when it fails for any cause but a missing file.
ReadOutcome read_file(const std::string& path, std::string& content, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a normal outcome with no error text, which lets the caller tell "no token
    // yet" from a real failure.
    if (errno == ENOENT) return ReadOutcome::Missing;
    error = os_error_text(errno);
    return ReadOutcome::Failed;
  }
  char buffer[4096];
  for (;;) {
    // A read may return fewer bytes than asked for, so the loop goes on until 0 marks the end of
    // the file. A read interrupted by a signal is simply repeated.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // The text is taken before the descriptor is closed, since close may overwrite errno.
      error = os_error_text(errno);
      ::close(fd);
      return ReadOutcome::Failed;
    }
  }
  ::close(fd);
  return ReadOutcome::Ok;
}

}  // namespace

nlohmann::ordered_json to_json(const DesktopServiceInfo& info) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the order of
  // the keys in the output.
  nlohmann::ordered_json out;
  out["name"] = info.name;
  out["label"] = info.label;
  out["required"] = info.required;
  out["local"] = info.local;
  out["pid"] = or_null(info.pid);
  out["status"] = info.status;
  out["lastMessage"] = or_null(info.last_message);
  out["lastError"] = or_null(info.last_error);
  out["exitCode"] = or_null(info.exit_code);
  out["signal"] = or_null(info.signal);
  out["updatedAt"] = or_null(info.updated_at);
  return out;
}

nlohmann::ordered_json to_json(const DesktopEndpointInfo& info) {
  nlohmann::ordered_json out;
  out["name"] = info.name;
  out["label"] = info.label;
  out["url"] = info.url;
  out["checked"] = info.checked;
  out["reachable"] = info.reachable;
  return out;
}

uint16_t current_engine_port(DesktopRuntimeState& state) {
  // Only an absent value selects the default; a recorded port is returned as it is.
  return state.engine_port.get().value_or(kDefaultEnginePort);
}

nlohmann::ordered_json desktop_runtime_info(DesktopRuntimeState& state, const platform::EnvSnapshot& env) {
  const DesktopEnvironment environment = DesktopEnvironment::from_state_or_env(state, env);
  nlohmann::ordered_json out;
  out["daemonUrl"] = daemon_url_or_default(state);
  out["engineUrl"] = engine_url(state);
  out["environment"] = environment.name();
  out["appVersion"] = environment.app_version(env);
  out["accountBaseUrl"] = environment.account_base_url(env);
  out["vaskServerBaseUrl"] = environment.server_base_url(env);
  out["marketplaceUrl"] = environment.marketplace_url(env);
  return out;
}

// Has three outcomes: a token, an empty optional when there is nothing to use, and an error text.
// Callers must check for the error first and then for the empty optional.
std::expected<std::optional<std::string>, std::string> desktop_daemon_local_token(const platform::EnvSnapshot& env) {
  const auto path = daemon_local_token_path(env);
  if (!path) return std::optional<std::string>();
  std::string content;
  std::string error;
  switch (read_file(path->native(), content, error)) {
    case ReadOutcome::Missing:
      return std::optional<std::string>();
    case ReadOutcome::Failed:
      return std::unexpected(fmt::format("读取 daemon 本地口令失败: {}", error));
    case ReadOutcome::Ok:
      break;
  }
  // Checked on the raw content, because trimming stops at malformed bytes and would leave them
  // inside the token.
  if (!platform::is_valid_utf8(content))
    return std::unexpected(fmt::format("读取 daemon 本地口令失败: {}", "stream did not contain valid UTF-8"));
  // The view points into the local content, so the token is copied into a string of its own before
  // returning.
  const std::string_view token = trim(content);
  if (token.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(token));
}

DesktopServiceInfo service_info(DesktopRuntimeState& state, std::string_view name, std::string_view label,
                                bool required, bool local) {
  ServiceRuntimeStatus record;
  // The record is copied in one go under its lock, so its fields belong to the same moment. A name
  // without a slot keeps the default record and is reported as "notStarted".
  if (auto* slot = service_status_slot(state, name)) record = slot->get();
  return DesktopServiceInfo{
      .name = std::string(name),
      .label = std::string(label),
      .required = required,
      .local = local,
      .pid = record.pid,
      .status = record.status.empty() ? std::string("notStarted") : record.status,
      .last_message = record.last_message,
      .last_error = record.last_error,
      .exit_code = record.exit_code,
      .signal = record.signal,
      .updated_at = record.updated_at,
  };
}

std::vector<DesktopServiceInfo> service_infos(DesktopRuntimeState& state, DesktopEnvironment environment) {
  // Outside dev, account and server are listed as neither required nor local; marketplace never
  // is, and engine and daemon are in every environment.
  const bool dev = environment == DesktopEnvironment::Dev;
  return {
      service_info(state, kAccountService, "Account", dev, dev),
      service_info(state, kServerService, "Server", dev, dev),
      service_info(state, kMarketplaceService, "Marketplace", false, false),
      service_info(state, kEngineService, "AI Engine", true, true),
      service_info(state, kDaemonService, "Plugin Daemon", true, true),
  };
}

DesktopEndpointInfo endpoint_info(std::string_view name, std::string_view label, std::string_view url, bool reachable) {
  // An entry made here is marked as checked, so callers should have tried the address before
  // passing the result.
  return DesktopEndpointInfo{std::string(name), std::string(label), std::string(url), true, reachable};
}

std::vector<DesktopEndpointInfo> endpoint_infos(const platform::EnvSnapshot& env, DesktopEnvironment environment,
                                                std::string_view daemon_url, std::string_view engine_url) {
  const std::string account = environment.account_base_url(env);
  const std::string server = environment.server_base_url(env);
  const std::string marketplace = environment.marketplace_url(env);
  const bool engine_up = tcp_reachable("127.0.0.1", port_after_last_colon(engine_url, kDefaultEnginePort));
  const bool daemon_up = tcp_reachable("127.0.0.1", port_after_last_colon(daemon_url, kDefaultDaemonPort));
  // The initialisers in a braced list run from left to right, so the three remaining probes happen
  // one after another and their waits add up.
  return {
      endpoint_info(kEngineService, "AI Engine", engine_url, engine_up),
      endpoint_info(kDaemonService, "Plugin Daemon", daemon_url, daemon_up),
      endpoint_info(kMarketplaceService, "Marketplace", marketplace, tcp_reachable_url(marketplace)),
      endpoint_info(kAccountService, "Account", account, tcp_reachable_url(account)),
      endpoint_info(kServerService, "Server", server, tcp_reachable_url(server)),
  };
}

std::expected<nlohmann::ordered_json, std::string> desktop_diagnostics(DesktopRuntimeState& state,
                                                                       const platform::EnvSnapshot& env) {
  const DesktopEnvironment environment = DesktopEnvironment::from_state_or_env(state, env);
  const std::string daemon_url = daemon_url_or_default(state);
  // Services and events are copied before the slow endpoint checks, so changes made during those
  // checks do not show up in this snapshot.
  const std::vector<DesktopServiceInfo> services = service_infos(state, environment);
  const std::deque<DesktopDiagnosticEvent> events = state.recent_events.get();
  const std::string checked_engine_url = engine_url(state);

  std::vector<DesktopEndpointInfo> endpoints;
  try {
    // A thrown standard exception, such as a failed allocation, becomes an error text here instead
    // of leaving the function. An endpoint that cannot be reached is no exception, just an entry
    // with reachable set to false.
    endpoints = endpoint_infos(env, environment, daemon_url, checked_engine_url);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("endpoint diagnostics failed: {}", e.what()));
  }

  nlohmann::ordered_json out;
  // Stamped after the probes, so this time can be seconds later than the state of the services
  // listed below.
  out["generatedAt"] = platform::now_ms();
  out["environment"] = environment.name();
  out["daemonUrl"] = daemon_url;
  // Read again: a fallback during the endpoint checks may have moved the engine.
  out["engineUrl"] = engine_url(state);
  out["accountBaseUrl"] = environment.account_base_url(env);
  out["vaskServerBaseUrl"] = environment.server_base_url(env);
  out["marketplaceUrl"] = environment.marketplace_url(env);
  // Created as an array up front so that an empty list is written as [] and not as null. The same
  // holds for the two lists that follow.
  out["services"] = nlohmann::ordered_json::array();
  for (const auto& service : services) out["services"].push_back(to_json(service));
  out["endpoints"] = nlohmann::ordered_json::array();
  for (const auto& endpoint : endpoints) out["endpoints"].push_back(to_json(endpoint));
  out["recentEvents"] = nlohmann::ordered_json::array();
  for (const auto& event : events) out["recentEvents"].push_back(to_json(event));
  return out;
}

}  // namespace vask
