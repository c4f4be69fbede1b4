#pragma once
// Liveness watchdogs of the daemon and the engine: a service that answered /health once and then
// misses three probes in a row is killed, and its output task restarts it with back-off.
#include <cstdint>
#include <memory>

namespace platform {
class App;
}

namespace vask {

struct SidecarChild;

// The watchdog's memory of one process. "Seen healthy" belongs to the process it was seen for:
// a respawned service that starts slowly is not killed before it was ever healthy.
class LivenessTracker {
 public:
  static constexpr int kThreshold = 3;
  // One probe of `child` (nullptr: no child recorded); true when the child must be killed.
  bool observe(const std::shared_ptr<SidecarChild>& child, bool healthy);

 private:
  std::shared_ptr<SidecarChild> watched_;
  int misses_ = 0;
  bool seen_ = false;
};

struct LocalHealthProbe;
// The daemon must answer 200 with "ok":true; the engine counts as alive when it answers HTTP at all.
bool liveness_healthy(bool daemon, const LocalHealthProbe& probe);

void start_daemon_liveness_probe(platform::App& app);
void start_engine_liveness_probe(platform::App& app);

}  // namespace vask
