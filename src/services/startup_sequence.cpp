/*
 * Brings the local services up in a fixed order: leftover listeners of this installation are
 * stopped, the command-line tool is installed, account and server are started in Dev only, then
 * the engine and the daemon. A failed install, start or port check comes back as text, and
 * start_runtime_services records it in DesktopRuntimeState and carries on, so one broken service
 * does not keep later ones from starting. The tool is installed before any child is spawned
 * because a successful install puts its folder on the shell's PATH. The port waits block the
 * calling thread.
 */
#include "services/startup_sequence.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "core/data_root.hpp"
#include "core/reachability.hpp"
#include "core/runtime_info.hpp"
#include "core/runtime_state.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"
#include "services/daemon_engine.hpp"
#include "services/liveness.hpp"
#include "services/output_pump.hpp"
#include "services/port_occupancy.hpp"
#include "services/process_signals.hpp"
#include "services/sidecar.hpp"
#include "services/sidecar_env.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

// Dev adds 18080 and 8910, the same ports start_runtime_services waits on for account and server,
// so a port changed there has to change here too.
std::vector<uint16_t> service_ports(DesktopEnvironment environment) {
  std::vector<uint16_t> ports{5231, 23478};
  if (environment == DesktopEnvironment::Dev) ports.insert(ports.end(), {18080, 8910});
  return ports;
}

// Listeners of `port` whose executable is one of this installation's.
std::vector<uint32_t> our_listeners(uint16_t port, const OwnershipRoots& roots) {
  std::vector<uint32_t> out;
  for (uint32_t pid : listening_pids(port)) {
    // A pid whose executable cannot be determined counts as foreign and is left out, so it is not
    // signalled.
    auto exe = executable_of(pid);
    if (exe && is_vask_executable(*exe, roots)) out.push_back(pid);
  }
  return out;
}

std::expected<void, std::string> copy_over(const fs::path& from, const fs::path& to) {
  // A temporary file and a rename: a running copy of the tool keeps its old file intact.
  auto tmp = to;
  // The pid keeps two shells installing at once from writing the same temporary file. It lies
  // beside the target because a rename cannot cross file systems.
  tmp += fmt::format(".tmp-{}", getpid());
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(tmp, fs::status(from, ec).permissions(), ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp);
    return std::unexpected(ec.message());
  }
  return {};
}

std::expected<void, std::string> start_dev_service(platform::App& app, std::string_view service, std::string_view repo,
                                                   std::map<std::string, std::optional<std::string>> vars,
                                                   Locked<std::shared_ptr<SidecarChild>>& slot) {
  auto& state = app.state<DesktopRuntimeState>();
  const auto& env = platform::process_env();
  // Set before the checks below, so an early error return leaves the service marked as starting
  // until the caller records the error.
  mark_service_starting(state, service);
  auto repo_dir = external_repo(repo);
  auto program = app.exe_dir() / std::string(service);
  std::error_code ec;
  if (!fs::is_regular_file(program, ec))
    return std::unexpected(fmt::format("sidecar {} not found at {}", service, program.string()));
  auto realm = DesktopEnvironment(DesktopEnvironment::Dev).friends_realm(env);
  if (!realm) return std::unexpected(realm.error());
  vars["VASK_FRIENDS_REALM"] = *realm;
  // With an unknown data root there is no entry here, and the child gets the shell's PATH as
  // child_environment supplies it.
  if (auto path = vask_cli_sidecar_path_env(env)) vars["PATH"] = *path;
  auto process = platform::spawn_child({program, {}, repo_dir, child_environment(env, vars)});
  if (!process) return std::unexpected(process.error());
  auto child = std::make_shared<SidecarChild>(SidecarChild{*process});
  mark_service_running(state, service, child->pid());
  // The slot is filled before watching begins, so the child can already be found there, and
  // killed, when its first event is handled.
  slot.set(child);
  (*process)->watch(pump_sidecar_events(app, std::string(service), verbose_sidecar_logs_enabled(env), child));
  return {};
}

}  // namespace

std::string pid_list_text(const std::vector<uint32_t>& pids) { return fmt::format("[{}]", fmt::join(pids, ", ")); }

void cleanup_stale_local_service_ports(DesktopRuntimeState& state, DesktopEnvironment environment) {
  auto roots = vask_ownership_roots(platform::process_env());
  auto ports = service_ports(environment);
  std::vector<uint32_t> first;
  for (uint16_t port : ports) {
    auto ours = our_listeners(port, roots);
    first.insert(first.end(), ours.begin(), ours.end());
  }
  // Sorted for two reasons: unique drops only adjacent repeats, and binary_search below needs
  // order. A process listening on two ports is found twice, so 4311, 4242, 4311 becomes 4242,
  // 4311.
  std::ranges::sort(first);
  first.erase(std::unique(first.begin(), first.end()), first.end());
  if (first.empty()) return;
  std::cout << "[vask-desktop] stopping stale local service pids=" << pid_list_text(first) << std::endl;
  push_diagnostic_event(state, kDesktopService, kLevelWarn,
                        "stopping stale local service pids=" + pid_list_text(first));
  terminate_pids(first, "-TERM");
  // Time for the processes to act on -TERM; one that has released its ports by then is not
  // signalled again.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  // Only listeners that were ours before and still hold a port get the hard signal: a process
  // that appeared meanwhile is not signalled.
  std::vector<uint32_t> second;
  for (uint16_t port : ports)
    for (uint32_t pid : listening_pids(port))
      if (std::ranges::binary_search(first, pid)) second.push_back(pid);
  if (!second.empty()) terminate_pids(second, "-KILL");
}

// Compares size first, then modification time. A missing target or a different size means a copy,
// even if the installed file is newer. With equal sizes only a strictly newer shipped file is
// copied, so equal times keep the installed one, as does an unreadable shipped time.
bool cli_tool_needs_copy(const fs::path& shipped, const fs::path& target) {
  std::error_code ec;
  auto target_size = fs::file_size(target, ec);
  if (ec) return true;
  auto shipped_size = fs::file_size(shipped, ec);
  if (ec || shipped_size != target_size) return true;
  auto shipped_time = fs::last_write_time(shipped, ec);
  if (ec) return false;
  auto target_time = fs::last_write_time(target, ec);
  if (ec) return true;
  return shipped_time > target_time;
}

std::expected<void, std::string> install_cli_tool(platform::App& app) {
  auto root = vask_data_root_dir(platform::process_env());
  if (!root) return std::unexpected(std::string("unable to determine Vask home directory"));
  auto bin = *root / "bin";
  std::error_code ec;
  fs::create_directories(bin, ec);
  if (ec) return std::unexpected(ec.message());
  auto target = bin / "vask";
  auto retired = bin / "tond";
  auto exe_dir = app.exe_dir();
  std::optional<fs::path> shipped;
  // An empty exe_dir would turn this into a lookup of "vask" in the working directory, hence the
  // first test.
  if (!exe_dir.empty() && fs::exists(exe_dir / "vask", ec)) shipped = exe_dir / "vask";
  if (shipped && cli_tool_needs_copy(*shipped, target))
    if (auto r = copy_over(*shipped, target); !r) return r;
  // symlink_status looks at the link itself, so an alias whose target is gone is still found and
  // removed. A failed removal is only logged and does not stop the install.
  if (fs::exists(fs::symlink_status(retired, ec))) {
    if (fs::remove(retired, ec) && !ec)
      std::cout << "[vask-desktop] retired legacy tond CLI alias removed: " << retired.string() << std::endl;
    else
      std::cerr << "[vask-desktop] retired legacy tond CLI alias removal failed at " << retired.string() << ": "
                << ec.message() << std::endl;
  }
  // Without a shipped tool, one installed earlier is good enough; only having neither is an error.
  if (!fs::exists(target, ec))
    return std::unexpected(fmt::format("Vask CLI not found at {} and no bundled CLI was available", target.string()));
  fs::permissions(target, fs::perms(0755), ec);
  if (ec) return std::unexpected(ec.message());
  // Reached only once the tool is in place, so a failed install leaves the shell's PATH as it was.
  set_shell_path(sidecar_path_env_value(bin, shell_path()));
  std::cout << "[vask-desktop] Vask CLI available: " << target.string() << std::endl;
  return {};
}

// Tries up to 100 times with 100 ms between tries, so it gives up after 10 seconds plus the time
// the connection attempts take. Success means that something accepts on the port, not that the
// service is healthy.
std::expected<void, std::string> wait_for_tcp_port(uint16_t port, std::string_view service) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (tcp_reachable("127.0.0.1", port)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected(fmt::format("{} did not start on port {}", service, port));
}

std::expected<void, std::string> start_account(platform::App& app) {
  const auto& env = platform::process_env();
  auto repo = external_repo("tond-account");
  std::error_code ec;
  fs::create_directories(repo / "logs", ec);
  std::map<std::string, std::optional<std::string>> vars;
  vars["VASK_ACCOUNT_CONFIG"] = config_path(env, "VASK_ACCOUNT_CONFIG", "../../../tond-account/configs/config.yaml");
  // A port set by the user wins. Otherwise 5432 is tried before 55432, and when neither accepts a
  // connection the variable is left out.
  if (!env.text("VASK_ACCOUNT_DATABASE_PORT")) {
    if (tcp_reachable("127.0.0.1", 5432))
      vars["VASK_ACCOUNT_DATABASE_PORT"] = "5432";
    else if (tcp_reachable("127.0.0.1", 55432))
      vars["VASK_ACCOUNT_DATABASE_PORT"] = "55432";
  }
  return start_dev_service(app, kAccountService, "tond-account", std::move(vars),
                           app.state<DesktopRuntimeState>().account_child);
}

std::expected<void, std::string> start_server(platform::App& app) {
  const auto& env = platform::process_env();
  std::map<std::string, std::optional<std::string>> vars;
  vars["VASK_SERVER_CONFIG"] = config_path(env, "VASK_SERVER_CONFIG", "../../../tond-server/configs/config.yaml");
  vars["VASK_SERVER_ACCOUNT_BASE_URL"] = "http://localhost:18080";
  return start_dev_service(app, kServerService, "tond-server", std::move(vars),
                           app.state<DesktopRuntimeState>().server_child);
}

void start_runtime_services(platform::App& app, DesktopEnvironment environment) {
  auto& state = app.state<DesktopRuntimeState>();
  const auto& env = platform::process_env();

  // Has to come first: a leftover listener on 18080, for instance, would satisfy wait_for_tcp_port
  // in place of the new account service.
  cleanup_stale_local_service_ports(state, environment);

  if (auto r = install_cli_tool(app); !r) record_setup_error(state, kDaemonService, "install Vask CLI", r.error());

  if (environment == DesktopEnvironment::Dev) {
    struct Dev {
      std::string_view name;
      uint16_t port;
      std::expected<void, std::string> (*start)(platform::App&);
    };
    // Account comes before server because start_server points the server at port 18080. The server
    // is started even when account fails.
    for (const auto& dev : {Dev{kAccountService, 18080, start_account}, Dev{kServerService, 8910, start_server}}) {
      if (auto r = dev.start(app); !r)
        record_setup_error(state, dev.name, "start", r.error());
      else if (auto w = wait_for_tcp_port(dev.port, dev.name); !w)
        record_setup_error(state, dev.name, "health check", w.error());
    }
  } else {
    mark_service_skipped(state, kAccountService, fmt::format("{} 环境使用远端 Account 服务", environment.name()));
    mark_service_skipped(state, kServerService, fmt::format("{} 环境使用远端 Server 服务", environment.name()));
  }

  mark_service_skipped(
      state, kMarketplaceService,
      fmt::format("{} 环境使用 Marketplace 服务: {}", environment.name(), environment.marketplace_url(env)));

  // The port is read from the state after start_engine has returned, and it is waited on only if
  // the start succeeded. The probe below is started in either case.
  if (auto r = start_engine(app); !r)
    record_setup_error(state, kEngineService, "start", r.error());
  else if (auto w = wait_for_tcp_port(current_engine_port(state), kEngineService); !w)
    record_setup_error(state, kEngineService, "health check", w.error());
  start_engine_liveness_probe(app);

  if (auto r = start_daemon(app); !r) record_setup_error(state, kDaemonService, "start", r.error());
  start_daemon_liveness_probe(app);
}

}  // namespace vask
