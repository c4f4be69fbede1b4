/*
 * Stops the local services with a hard kill and empties the slots that hold them. Each stop swaps
 * the slot's value out before signalling, so a repeated call finds nothing and only logs that. The
 * child handle is preferred over the bare pid, which is used when no handle matches it.
 */
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "core/runtime_state.hpp"
#include "platform/application.hpp"
#include "services/daemon_engine.hpp"
#include "services/sidecar.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

void report_kill(std::string_view name, uint32_t pid, int error) {
  if (error == 0)
    std::cout << "[vask-desktop] stopped " << name << " pid=" << pid << std::endl;
  else
    std::cerr << "[vask-desktop] failed to stop " << name << " pid=" << pid << ": " << std::strerror(error)
              << std::endl;
}

// The handle knows whether its process has been reaped, so a recycled pid is never signalled.
void kill_handle_or_pid(std::string_view name, const std::shared_ptr<SidecarChild>& child, uint32_t pid) {
  // If the slot names 4242 but the handle is for 4311, the handle says nothing about 4242, and the
  // bare pid is signalled instead.
  if (child && child->process && child->pid() == pid) {
    if (child->process->ended()) {
      report_kill(name, pid, ESRCH);
      return;
    }
    child->process->kill();
    report_kill(name, pid, 0);
    return;
  }
  kill_pid_tree(name, pid);
}

void kill_by_pid(std::string_view name, Locked<std::optional<uint32_t>>& pid_slot,
                 Locked<std::shared_ptr<SidecarChild>>& child_slot) {
  auto pid = pid_slot.with([](std::optional<uint32_t>& p) { return std::exchange(p, std::nullopt); });
  auto child = child_slot.with([](std::shared_ptr<SidecarChild>& c) { return std::exchange(c, nullptr); });
  if (!pid) {
    std::cerr << "[vask-desktop] " << name << " pid slot empty — nothing to kill" << std::endl;
    return;
  }
  kill_handle_or_pid(name, child, *pid);
}

}  // namespace

// Signals this one pid. 0 and 1 are refused and reported as EPERM, since kill with 0 would hit the
// shell's own process group and 1 is init.
void kill_pid_tree(std::string_view name, uint32_t pid) {
  if (pid <= 1) {
    report_kill(name, pid, EPERM);
    return;
  }
  report_kill(name, pid, ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : errno);
}

// An empty slot is normal for account and server outside Dev, and on the second cleanup of an
// exit.
void kill_child(std::string_view name, Locked<std::shared_ptr<SidecarChild>>& slot) {
  auto child = slot.with([](std::shared_ptr<SidecarChild>& c) { return std::exchange(c, nullptr); });
  if (!child) {
    std::cerr << "[vask-desktop] " << name << " child slot empty — nothing to kill（slot 与进程脱节，须查谁提前清槽）"
              << std::endl;
    return;
  }
  kill_handle_or_pid(name, child, child->pid());
}

void kill_daemon_by_pid(DesktopRuntimeState& state) {
  kill_by_pid(kDaemonService, state.daemon_pid, state.daemon_child);
}

void kill_engine_by_pid(DesktopRuntimeState& state) {
  kill_by_pid(kEngineService, state.engine_pid, state.engine_child);
}

void cleanup_sidecars(platform::App& app) {
  auto& state = app.state<DesktopRuntimeState>();
  // Set before the first kill; otherwise a service ended here could be taken for crashed and
  // respawned.
  state.shutting_down.exchange(true);
  kill_daemon_by_pid(state);
  kill_child(kEngineService, state.engine_child);
  kill_child(kServerService, state.server_child);
  kill_child(kAccountService, state.account_child);
}

void prepare_for_update_install(platform::App& app) {
  cleanup_sidecars(app);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
}

std::expected<void, std::string> restart_daemon(platform::App& app) {
  auto& state = app.state<DesktopRuntimeState>();
  state.daemon_restarts.set({});
  // With a daemon present this only kills it and leaves the new start to the handling of its end;
  // starting one here as well could give two. Success therefore does not mean that a new daemon is
  // already running.
  if (state.daemon_child.get()) {
    kill_daemon_by_pid(state);
    return {};
  }
  return start_daemon(app);
}

}  // namespace vask
