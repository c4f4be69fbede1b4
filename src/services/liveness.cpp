/*
 * Runs one endless loop per service that sleeps, probes the port of the recorded child and lets a
 * LivenessTracker decide whether to kill it. The tracker is local to its loop, so daemon and
 * engine share no counts. Each loop keeps a blocking-pool thread until it sees shutting_down,
 * which it reads only after a sleep.
 */
#include "services/liveness.hpp"

#include <chrono>
#include <iostream>
#include <thread>

#include "core/runtime_info.hpp"
#include "core/runtime_state.hpp"
#include "platform/application.hpp"
#include "platform/runtime.hpp"
#include "services/health_probe.hpp"
#include "services/sidecar.hpp"
#include "services/supervisor.hpp"

namespace vask {
namespace {

constexpr auto kPeriod = std::chrono::seconds(10);
constexpr uint64_t kProbeTimeoutMs = 5000;

void watch_forever(platform::App& app, bool daemon) {
  auto& state = app.state<DesktopRuntimeState>();
  LivenessTracker tracker;
  while (true) {
    std::this_thread::sleep_for(kPeriod);
    if (state.shutting_down.load()) return;
    auto child = daemon ? state.daemon_child.get() : state.engine_child.get();
    bool healthy = false;
    if (child) {
      uint16_t port = daemon ? state.daemon_port.get().value_or(23478) : current_engine_port(state);
      healthy = liveness_healthy(daemon, probe_local_health(port, kProbeTimeoutMs));
    }
    if (!tracker.observe(child, healthy)) continue;
    std::cerr << (daemon ? "[vask-daemon]" : "[vask-engine]") << " liveness probe: /health 连续 "
              << LivenessTracker::kThreshold << " 次不应答——判僵死，强杀交回看门狗" << std::endl;
    daemon ? kill_daemon_by_pid(state) : kill_engine_by_pid(state);
  }
}

}  // namespace

bool liveness_healthy(bool daemon, const LocalHealthProbe& probe) {
  if (!daemon) return probe.http;
  return probe.ok && probe.body && probe.body->find("\"ok\":true") != std::string::npos;
}

bool LivenessTracker::observe(const std::shared_ptr<SidecarChild>& child, bool healthy) {
  if (!child) {
    misses_ = 0;
    return false;
  }
  // The tracker's own reference keeps the old child's address from being reused, so a different
  // pointer really means a different process.
  if (child != watched_) {
    watched_ = child;
    seen_ = false;
    misses_ = 0;
  }
  if (healthy) {
    seen_ = true;
    misses_ = 0;
    return false;
  }
  // Healthy, miss, miss, miss returns true on the third miss. A child that was never healthy can
  // miss any number of times. Clearing seen_ afterwards means the same child is not reported again
  // until it has answered once more.
  if (++misses_ < kThreshold || !seen_) return false;
  seen_ = false;
  misses_ = 0;
  return true;
}

void start_daemon_liveness_probe(platform::App& app) {
  platform::run_blocking([&app] { watch_forever(app, true); });
}

void start_engine_liveness_probe(platform::App& app) {
  platform::run_blocking([&app] { watch_forever(app, false); });
}

}  // namespace vask
