/*
 * Starts the daemon and the engine as child processes next to the application's executable. Each
 * start chooses a port, gathers the child's environment in a plain input struct, spawns the
 * program and records child and pid in the shared DesktopRuntimeState. The port must be settled
 * and stored first, because the child's variables are built from it. Only the daemon is then
 * polled over HTTP, and its ready event goes out once the health answer is good. The small parsers
 * here recover ports and URLs from earlier state and from child output.
 */
#include "services/daemon_engine.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "app_manifest.hpp"
#include "core/data_root.hpp"
#include "core/events.hpp"
#include "core/runtime_info.hpp"
#include "core/runtime_state.hpp"
#include "core/text.hpp"
#include "platform/application.hpp"
#include "platform/runtime.hpp"
#include "services/health_probe.hpp"
#include "services/output_pump.hpp"
#include "services/port_takeover.hpp"
#include "services/runtimes.hpp"
#include "services/sidecar.hpp"
#include "services/sidecar_env.hpp"

namespace vask {
namespace {

// The preferred ports. The fallback ranges passed to take_port begin one above them: 23479 to
// 23488 for the daemon and 5232 to 5241 for the engine.
constexpr uint16_t kDaemonPort = 23478;
constexpr uint16_t kEngineDefaultPort = 5231;
constexpr uint64_t kReadyDeadlineMs = 30000;

// The file is only a hint about earlier ports, so a missing root, a missing file and broken JSON
// all give nullopt. The `false` makes the parser return a discarded value instead of throwing.
std::optional<nlohmann::json> read_services_file(const platform::EnvSnapshot& env) {
  auto root = vask_data_root_dir(env);
  if (!root) return std::nullopt;
  std::ifstream in(*root / "runtime" / "desktop-services.json");
  if (!in) return std::nullopt;
  auto json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

std::optional<std::string> path_text(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return platform::lossy_utf8(p->string());
}

// A variable holding only spaces counts as not set.
bool is_non_blank_text(const platform::EnvSnapshot& env, std::string_view key) {
  auto v = env.text(key);
  return v && !trim(*v).empty();
}

// Chooses the port or ends the start: records the error and emits the fatal event itself.
std::expected<uint16_t, std::string> take_port(platform::App& app, std::string_view service, uint16_t preferred,
                                               std::pair<uint16_t, uint16_t> range, std::optional<uint16_t> prior,
                                               std::string_view fallback_event, std::string_view fatal_event) {
  auto& state = app.state<DesktopRuntimeState>();
  auto roots = vask_ownership_roots(platform::process_env());
  auto outcome = takeover_local_service_port(state, roots, manifest::kIdentifier, service, preferred, range, prior);
  if (auto* unavailable = std::get_if<TakeoverUnavailable>(&outcome)) {
    // The error is recorded before the event goes out, so a listener that reads the state on the
    // fatal event finds the message.
    mark_service_error(state, service, unavailable->message);
    app.emit(fatal_event, nullptr);
    return std::unexpected(unavailable->message);
  }
  // A fallback still counts as success: the start goes on with the other port, and the event tells
  // listeners which port that is and what holds the preferred one.
  if (auto* fallback = std::get_if<TakeoverFallback>(&outcome)) {
    nlohmann::ordered_json payload;
    payload["port"] = fallback->port;
    payload["occupant"] = fallback->occupant;
    app.emit(fallback_event, payload);
    return fallback->port;
  }
  return std::get<TakeoverPreferred>(outcome).port;
}

std::expected<std::filesystem::path, std::string> sidecar_executable(platform::App& app, std::string_view name) {
  auto path = app.exe_dir() / std::string(name);
  std::error_code ec;
  // The overload with an error code does not throw, so an unreadable path ends in the same message
  // as a missing one.
  if (!std::filesystem::is_regular_file(path, ec))
    return std::unexpected(fmt::format("sidecar {} not found at {}", name, path.string()));
  return path;
}

// Spawns and records the child before its output can be read, so the end of a child that dies at
// once still finds itself in the slots.
std::expected<std::shared_ptr<SidecarChild>, std::string> spawn_recorded(
    platform::App& app, std::string_view service, const std::filesystem::path& program,
    const std::filesystem::path& cwd, const std::map<std::string, std::optional<std::string>>& vars,
    Locked<std::shared_ptr<SidecarChild>>& child_slot, Locked<std::optional<uint32_t>>* pid_slot) {
  auto& state = app.state<DesktopRuntimeState>();
  const auto& env = platform::process_env();
  auto process = platform::spawn_child({program, {}, cwd, child_environment(env, vars)});
  // A failed spawn returns before any slot is touched, so the slots never name a process that was
  // not started.
  if (!process) return std::unexpected(process.error());
  auto child = std::make_shared<SidecarChild>(SidecarChild{*process});
  mark_service_running(state, service, child->pid());
  child_slot.set(child);
  if (pid_slot) pid_slot->set(child->pid());
  (*process)->watch(pump_sidecar_events(app, std::string(service), verbose_sidecar_logs_enabled(env), child));
  return child;
}

}  // namespace

std::optional<std::string> parse_daemon_ready_url(std::string_view line) {
  auto json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto type = json.find("type");
  auto url = json.find("url");
  if (type == json.end() || !type->is_string() || *type != "vask-daemon-ready") return std::nullopt;
  if (url == json.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

bool is_loopback_http_url(std::string_view url) {
  g_autoptr(GUri) uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  bool has_user = g_uri_get_userinfo(uri) != nullptr;
  if (scheme != "http" || has_user) return false;
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

std::optional<uint16_t> prior_daemon_port_from_file(const nlohmann::json& file) {
  if (!file.is_object() || !file.contains("port")) return std::nullopt;
  const auto& port = file["port"];
  // The bound is checked on the wide type because a direct cast would wrap: 65537 would turn into
  // port 1. The signed branch below serves values stored as signed integers. Negative numbers,
  // fractions and strings give nullopt.
  if (port.is_number_unsigned() && port.get<uint64_t>() < 65536) return static_cast<uint16_t>(port.get<uint64_t>());
  if (port.is_number_integer() && port.get<int64_t>() >= 0 && port.get<int64_t>() < 65536)
    return static_cast<uint16_t>(port.get<int64_t>());
  return std::nullopt;
}

std::optional<uint16_t> engine_port_from_url(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  if (auto second = rest.find("://"); second != std::string_view::npos) rest = rest.substr(0, second);
  if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = rest.substr(colon + 1);
  uint16_t port = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The digits must fill the whole rest. "5231x" stops early, "70000" does not fit 16 bits, and
  // "[::1]" without a port leaves "1]"; all three are refused.
  if (ec != std::errc{} || p != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return port;
}

std::optional<uint16_t> prior_engine_port_from_file(const nlohmann::json& file) {
  if (!file.is_object() || !file.contains("engineUrl") || !file["engineUrl"].is_string()) return std::nullopt;
  return engine_port_from_url(file["engineUrl"].get<std::string>());
}

// Trimming only decides whether the variable is blank; the value is handed on as written. The
// second string explains the choice in the log.
std::pair<std::string, std::string> daemon_local_auth_mode(const platform::EnvSnapshot& env) {
  if (auto v = env.text("VASK_DAEMON_LOCAL_AUTH"); v && !trim(*v).empty()) return {*v, "operator override"};
  return {"enforce", "packaged default"};
}

// Only computes: the log lines are returned with the variables, and start_daemon prints them.
// Optional inputs that are absent add no entry to the map.
ChildVariables daemon_variables(const DaemonEnvInputs& in, const platform::EnvSnapshot& shell_env) {
  ChildVariables out;
  auto& v = out.vars;
  v["MARKETPLACE_URL"] = in.marketplace_url;
  v["VASK_DAEMON_PORT"] = std::to_string(in.port);
  v["VASK_ENGINE_PORT"] = std::to_string(in.engine_port);
  v["VASK_ENGINE_PUBLIC_URL"] = fmt::format("http://127.0.0.1:{}", in.engine_port);
  v["VASK_DESKTOP_SERVER_BASE_URL"] = in.server_url;
  v["VASK_DESKTOP_ACCOUNT_BASE_URL"] = in.account_url;
  v["VASK_DESKTOP_ENV"] = std::string(in.environment.name());
  v["VASK_DESKTOP_FRIENDS_REALM"] = in.realm;
  v["VASK_FRIENDS_REALM"] = in.realm;
  v["VASK_DAEMON_FRONTEND_URL"] = manifest::app_names().app_origin();
  v["VASK_DAEMON_ALLOWED_ORIGINS"] = allowed_origins();
  v["VASK_DAEMON_LOCAL_AUTH"] = in.auth_mode;
  if (auto root = path_text(in.data_root)) v["VASK_HOME"] = *root;
  // is_set differs from the blank test used for the engine: here the shell's variable suppresses
  // the default by merely being set.
  if (in.environment == DesktopEnvironment::Dev && !shell_env.is_set("VASK_LOGIN_CRED_PREFIX")) {
    v["VASK_LOGIN_CRED_PREFIX"] = "vask/login-dev";
    out.stdout_lines.push_back("[vask-desktop] dev 档：daemon 登录态凭据前缀隔离 vask/login-dev");
  }
  std::string registry(trim(in.registry_url));
  // A blank registry is no error: the variable is left out, a warning is logged and the daemon
  // still starts.
  if (!registry.empty()) {
    v["VASK_REGISTRY_URL"] = registry;
    out.stdout_lines.push_back(fmt::format("[vask-desktop] registry url: {}", registry));
  } else {
    out.stdout_lines.push_back(fmt::format(
        "[vask-desktop] WARN: no registry url for env {} — set {} (or fill DEFAULT_STABLE_REGISTRY_URL); service "
        "package sync stays unavailable",
        in.environment.name(), "VASK_REGISTRY_URL"));
  }
  if (auto token = path_text(in.token_path)) v["VASK_DAEMON_LOCAL_TOKEN_PATH"] = *token;
  if (auto node = path_text(in.node_dir)) v["VASK_NODE_RUNTIME_DIR"] = *node;
  if (in.path) v["PATH"] = *in.path;
  return out;
}

ChildVariables engine_variables(const EngineEnvInputs& in, const platform::EnvSnapshot& shell_env) {
  ChildVariables out;
  auto& v = out.vars;
  v["VASK_ENGINE_HOST"] = "127.0.0.1";
  v["VASK_ENGINE_PORT"] = std::to_string(in.port);
  v["VASK_ENGINE_PUBLIC_URL"] = fmt::format("http://127.0.0.1:{}", in.port);
  v["VASK_ENGINE_CORS_ORIGINS"] = allowed_origins();
  if (auto root = path_text(in.data_root)) v["VASK_HOME"] = *root;
  if (auto token = path_text(in.token_path)) v["VASK_DAEMON_LOCAL_TOKEN_PATH"] = *token;
  if (in.path) v["PATH"] = *in.path;
  // Values the operator exported win over the bundled paths, but a blank one does not count. Each
  // key is tested separately, so VASK_ENGINE_ROOT can be overridden while VASK_ENGINE_ASSETS_ROOT
  // keeps the bundled directory.
  auto unless_operator_set = [&](const char* key, const std::optional<std::filesystem::path>& value) {
    if (value && !is_non_blank_text(shell_env, key)) v[key] = platform::lossy_utf8(value->string());
  };
  unless_operator_set("VASK_NODE_RUNTIME_DIR", in.node_resource_dir);
  unless_operator_set("VASK_ENGINE_ROOT", in.engine_assets_dir);
  unless_operator_set("VASK_ENGINE_ASSETS_ROOT", in.engine_assets_dir);
  unless_operator_set("VASK_RUD_BUN_BIN", in.bun);
  return out;
}

std::expected<void, std::string> start_daemon(platform::App& app) {
  auto& state = app.state<DesktopRuntimeState>();
  bool idle = false;
  // Test and set are one atomic step, so of two simultaneous calls just one goes on. The other
  // reports success, since a start is already under way.
  if (!state.daemon_start_in_flight.compare_exchange_strong(idle, true)) {
    std::cout << "[vask-desktop] start_daemon already in flight — skip duplicate trigger" << std::endl;
    return {};
  }
  // Created only after the exchange succeeded, so a skipped call cannot clear the flag of the
  // running one. The destructor covers all the early returns below. The flag drops when this
  // function returns, not when the daemon is ready.
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag.store(false); }
  } clear{state.daemon_start_in_flight};

  mark_service_starting(state, kDaemonService);
  auto cwd = sidecar_runtime_dir(app.app_data_dir(), kDaemonService);
  if (!cwd) return std::unexpected(cwd.error());

  const auto& env = platform::process_env();
  auto environment = DesktopEnvironment::from_env(env);
  DaemonEnvInputs in;
  in.environment = environment;
  in.marketplace_url = environment.marketplace_url(env);
  in.server_url = environment.server_base_url(env);

  // Done before the port is chosen, so a failed copy ends the start without a takeover.
  auto node = sync_node_runtime_copy(app.resource_dir(), vask_data_root_dir(env));
  if (!node) return std::unexpected(node.error());
  in.node_dir = *node;

  // The port used earlier in this run outranks the one in the services file, which is read only
  // when the state holds none.
  std::optional<uint16_t> prior = state.daemon_port.get();
  if (!prior)
    if (auto file = read_services_file(env)) prior = prior_daemon_port_from_file(*file);
  auto port = take_port(app, kDaemonService, kDaemonPort, {23479, 23488}, prior, events::kDaemonPortFallback,
                        events::kDaemonFatal);
  if (!port) return std::unexpected(port.error());
  // Stored before the spawn, so code that reacts to the child's first output already sees the port
  // and URL in use.
  state.daemon_port.set(*port);
  state.daemon_url.set(fmt::format("http://127.0.0.1:{}", *port));
  in.port = *port;

  in.account_url = environment.account_base_url(env);
  auto realm = environment.friends_realm(env);
  if (!realm) return std::unexpected(realm.error());
  in.realm = *realm;
  in.registry_url = environment.registry_url(env);

  auto [mode, source] = daemon_local_auth_mode(env);
  std::cout << "[vask-desktop] daemon local auth: " << mode << " (" << source << ")" << std::endl;
  in.auth_mode = mode;
  // A child's environment is fixed when it is spawned, so the daemon gets the engine port known at
  // this moment.
  in.engine_port = current_engine_port(state);
  in.data_root = vask_data_root_dir(env);
  in.token_path = daemon_local_token_path(env);
  in.path = vask_cli_sidecar_path_env(env);
  auto vars = daemon_variables(in, env);
  for (const auto& line : vars.stdout_lines) std::cout << line << std::endl;

  auto program = sidecar_executable(app, kDaemonService);
  if (!program) return std::unexpected(program.error());
  auto child = spawn_recorded(app, kDaemonService, *program, *cwd, vars.vars, state.daemon_child, &state.daemon_pid);
  if (!child) return std::unexpected(child.error());
  // The wait can sleep for many seconds, so it is handed to run_blocking. The port is copied
  // because the local ends with this function, while `app` is captured by reference and must
  // outlive the task.
  platform::run_blocking([&app, port = *port] { await_daemon_ready(app, port); });
  return {};
}

// Returns as soon as the child is spawned and recorded; success does not mean that the engine
// answers yet.
std::expected<void, std::string> start_engine(platform::App& app) {
  auto& state = app.state<DesktopRuntimeState>();
  mark_service_starting(state, kEngineService);
  const auto& env = platform::process_env();

  std::optional<uint16_t> prior = state.engine_port.get();
  if (!prior)
    if (auto file = read_services_file(env)) prior = prior_engine_port_from_file(*file);
  auto port = take_port(app, kEngineService, kEngineDefaultPort, {5232, 5241}, prior, events::kEnginePortFallback,
                        events::kEngineFatal);
  if (!port) return std::unexpected(port.error());
  state.engine_port.set(*port);

  auto cwd = sidecar_runtime_dir(app.app_data_dir(), kEngineService);
  if (!cwd) return std::unexpected(cwd.error());
  auto program = sidecar_executable(app, kEngineService);
  if (!program) return std::unexpected(program.error());

  EngineEnvInputs in;
  in.port = *port;
  in.data_root = vask_data_root_dir(env);
  in.token_path = daemon_local_token_path(env);
  in.path = vask_cli_sidecar_path_env(env);
  // The engine is pointed at the bundled Node directory itself, while the daemon gets the copy
  // made by sync_node_runtime_copy. Whatever is not found here is simply left out of the
  // variables.
  in.node_resource_dir = bundled_node_runtime_resource_dir(app.resource_dir());
  in.engine_assets_dir = bundled_engine_assets_dir(app.resource_dir());
  in.bun = shipped_bun_executable(app.resource_dir());
  auto vars = engine_variables(in, env);
  auto child = spawn_recorded(app, kEngineService, *program, *cwd, vars.vars, state.engine_child, &state.engine_pid);
  if (!child) return std::unexpected(child.error());
  return {};
}

void await_daemon_ready(platform::App& app, uint16_t port) {
  auto& state = app.state<DesktopRuntimeState>();
  // The steady clock keeps the deadline right when the system time is changed during the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyDeadlineMs);
  while (true) {
    // Checked at the start of each round, so a shutdown ends the polling instead of letting it run
    // to the deadline.
    if (state.shutting_down.load()) return;
    auto probe = probe_local_health(port, 3000);
    // A good HTTP result is not enough: the body must contain this exact text. An answer written
    // with a space after the colon would not match.
    if (probe.ok && probe.body && probe.body->find("\"ok\":true") != std::string::npos) {
      nlohmann::ordered_json payload;
      payload["port"] = port;
      app.emit(events::kDaemonReady, payload);
      return;
    }
    // Tested after the probe, so the daemon gets at least one, and the last may end past the
    // deadline. Running out of time only logs: no event is sent and the service state is not
    // changed.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "[vask-daemon] /health 未在 " << kReadyDeadlineMs
                << "ms 内通过——不发 daemon-ready（看门狗/诊断链兜底）" << std::endl;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace vask
