/*
 * Turns the events of one child process into state changes, and restarts the daemon or engine when
 * it ends. The handler from pump_sidecar_events records output and errors; on termination it
 * clears the child's slots, asks crash_loop_decision for a delay and hands respawn_sidecar to the
 * blocking pool. The restart histories live in DesktopRuntimeState, so they outlast the single
 * child whose handler adds to them. Account and server children are only recorded, not restarted.
 */
#include "services/output_pump.hpp"

#include <fmt/format.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "core/events.hpp"
#include "core/runtime_state.hpp"
#include "core/text.hpp"
#include "platform/application.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/runtime.hpp"
#include "services/daemon_engine.hpp"
#include "services/sidecar.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

Locked<std::shared_ptr<SidecarChild>>* child_slot(DesktopRuntimeState& state, std::string_view service) {
  if (service == kDaemonService) return &state.daemon_child;
  if (service == kEngineService) return &state.engine_child;
  if (service == kAccountService) return &state.account_child;
  if (service == kServerService) return &state.server_child;
  return nullptr;
}

// Pids are tracked here for the two restartable services only; callers must rule out other names
// before using the result.
Locked<std::optional<uint32_t>>* pid_slot(DesktopRuntimeState& state, std::string_view service) {
  if (service == kDaemonService) return &state.daemon_pid;
  if (service == kEngineService) return &state.engine_pid;
  return nullptr;
}

}  // namespace

CrashLoopDecision crash_loop_decision(std::vector<uint64_t>& stamps, uint64_t now) {
  // The stamp < now test guards the unsigned subtraction: a clock set back would otherwise wrap to
  // a huge age and drop a fresh stamp. A stamp exactly 60000 ms old still counts.
  std::erase_if(stamps, [now](uint64_t stamp) { return stamp < now && now - stamp > kCrashLoopWindowMs; });
  CrashLoopDecision decision{stamps.size(), std::nullopt};
  // The delay doubles with each counted restart: 500, 1000, 2000, 4000, then 8000 ms; with five
  // stamps there is none. For stamps 0 and 10000 at now = 65000, the first is dropped, one remains
  // and the delay is 1000 ms. The caller must add the new stamp itself.
  if (decision.counted < kRestartLimit) decision.respawn_delay_ms = uint64_t{500} << decision.counted;
  return decision;
}

// Blocks its thread for the whole delay, so the shutdown flag and the daemon slot are read after
// the sleep, when either may have changed. Any service other than the daemon is started as the
// engine, so callers must pass one of these two.
void respawn_sidecar(platform::App& app, std::string service, uint64_t delay_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  auto& state = app.state<DesktopRuntimeState>();
  if (state.shutting_down.load()) return;
  bool daemon = service == kDaemonService;
  // During the delay a manual restart may already have recorded a daemon; starting another would
  // put two side by side.
  if (daemon && state.daemon_child.get()) {
    std::cerr << "[vask-daemon] watchdog respawn skipped after " << delay_ms
              << "ms: live daemon lineage already on the books" << std::endl;
    return;
  }
  std::cerr << "[" << service << "] watchdog respawning after " << delay_ms << "ms" << std::endl;
  auto started = daemon ? start_daemon(app) : start_engine(app);
  if (!started) {
    std::cerr << "[" << service << "] watchdog respawn failed: " << started.error() << std::endl;
    mark_service_error(state, service, fmt::format("自动重启失败: {}", started.error()));
    return;
  }
  // An exit that began while this respawn was starting must not leave the new child running.
  if (state.shutting_down.load()) daemon ? kill_daemon_by_pid(state) : kill_engine_by_pid(state);
}

std::string option_text(std::optional<int> value) { return value ? fmt::format("Some({})", *value) : "None"; }

void mark_service_terminated(DesktopRuntimeState& state, std::string_view name, std::optional<int> code,
                             std::optional<int> signal) {
  // A name without a status record skips this update, but the diagnostic event below is still
  // pushed.
  if (auto* slot = service_status_slot(state, name)) {
    slot->with([&](ServiceRuntimeStatus& s) {
      s.status = "exited";
      s.exit_code = code;
      s.signal = signal;
      s.updated_at = platform::now_ms();
    });
  }
  push_diagnostic_event(state, name, kLevelWarn,
                        fmt::format("terminated code={} signal={}", option_text(code), option_text(signal)));
}

std::function<void(const platform::ChildEvent&)> pump_sidecar_events(platform::App& app, std::string service,
                                                                     bool verbose, std::shared_ptr<SidecarChild> self) {
  return [&app, service = std::move(service), verbose, self](const platform::ChildEvent& event) {
    auto& state = app.state<DesktopRuntimeState>();
    using Kind = platform::ChildEvent::Kind;
    switch (event.kind) {
      case Kind::Stdout:
      case Kind::Stderr: {
        bool is_err = event.kind == Kind::Stderr;
        std::string line(trim(platform::lossy_utf8(event.line)));
        // Only complete stdout lines of the daemon may move the URL. A cut line could hold a
        // shortened address that still parses.
        if (!is_err && service == kDaemonService && event.cut_bytes == 0) {
          if (auto url = parse_daemon_ready_url(line); url && is_loopback_http_url(*url)) state.daemon_url.set(*url);
        }
        // The reader keeps only the head of an over-long line; the record says how much is missing.
        if (event.cut_bytes > 0) line += fmt::format(" …[{} bytes cut]", event.cut_bytes);
        mark_service_output(state, service, is_err ? kLevelError : kLevelInfo, line);
        if (verbose) (is_err ? std::cerr : std::cout) << "[" << service << "] " << line << std::endl;
        break;
      }
      case Kind::Error: {
        std::string message = fmt::format("command error: {}", event.line);
        mark_service_error(state, service, message);
        std::cerr << "[" << service << "] " << message << std::endl;
        break;
      }
      case Kind::Terminated: {
        mark_service_terminated(state, service, event.code, event.signal);
        std::cerr << "[" << service << "] terminated code=" << option_text(event.code)
                  << " signal=" << option_text(event.signal) << std::endl;
        // Only this child's own record is cleared: a late end of an old child must not wipe a
        // newer one that a restart has recorded meanwhile.
        const auto& me = self;
        bool restartable = service == kDaemonService || service == kEngineService;
        // Without self there is nothing to compare with the slot, so such a child's end is
        // recorded but leads to no restart.
        if (!restartable || !me) break;
        // A newer child in the slot means a restart has already replaced this one: its late end
        // must neither clear the slot nor count as a crash. An empty slot means a stop took the
        // child out before killing it (restart_daemon, the liveness watchdog); that end restarts.
        bool replaced = child_slot(state, service)->with([&](std::shared_ptr<SidecarChild>& current) {
          // Clearing the slot must come before the respawn is queued: respawn_sidecar skips the
          // daemon while its slot is filled, so a dead child left here would block its own
          // restart. Comparing and clearing under one lock keeps a newer child from slipping in
          // between.
          if (current == me) current.reset();
          return current != nullptr;
        });
        if (replaced) break;
        pid_slot(state, service)->with([&](std::optional<uint32_t>& pid) {
          if (pid == me->pid()) pid.reset();
        });
        if (state.shutting_down.load()) break;
        auto& history = service == kDaemonService ? state.daemon_restarts : state.engine_restarts;
        auto now = platform::now_ms();
        // Deciding and stamping happen under one lock. Only granted restarts are stamped, so five
        // within the window are allowed and the sixth end gives up. That refusal adds no stamp,
        // and the history can empty again as the old ones age out.
        auto decision = history.with([&](std::vector<uint64_t>& stamps) {
          auto d = crash_loop_decision(stamps, now);
          if (d.respawn_delay_ms) stamps.push_back(now);
          return d;
        });
        if (!decision.respawn_delay_ms) {
          std::cerr << "[" << service << "] crash-looping: " << kRestartLimit << " restarts within "
                    << kCrashLoopWindowMs / 1000 << "s, giving up" << std::endl;
          bool is_daemon = service == kDaemonService;
          app.emit(is_daemon ? events::kDaemonFatal : events::kEngineFatal, nullptr);
          mark_service_error(state, service,
                             is_daemon ? "daemon 反复崩溃，已停止自动重启（可手动重启）"
                                       : "engine 反复崩溃，已停止自动重启（重启 App 可恢复）");
          break;
        }
        // Queued rather than called here because respawn_sidecar sleeps for up to 8 seconds. The
        // service name is copied, since the task can outlive this handler.
        platform::run_blocking(
            [&app, service, delay = *decision.respawn_delay_ms] { respawn_sidecar(app, service, delay); });
        break;
      }
    }
  };
}

}  // namespace vask
