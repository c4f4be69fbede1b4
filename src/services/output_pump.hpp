#pragma once
// One output task per child: every line updates the service's status record and diagnostics,
// the daemon's ready line moves the daemon URL, and the end of the child is recorded.
#include <memory>
#include <optional>
#include <string>

#include "platform/child_process.hpp"

namespace platform {
class App;
}

namespace vask {

struct DesktopRuntimeState;
struct SidecarChild;

// The event handler for one child of `service`; `self` identifies the child in the state's slots
// (held strongly: a stop may drop the slot's reference before the end of the child arrives).
std::function<void(const platform::ChildEvent&)> pump_sidecar_events(platform::App& app, std::string service,
                                                                     bool verbose, std::shared_ptr<SidecarChild> self);

void mark_service_terminated(DesktopRuntimeState& state, std::string_view name, std::optional<int> code,
                             std::optional<int> signal);
// "Some(n)" or "None", as the termination lines print the exit code and signal.
std::string option_text(std::optional<int> value);

inline constexpr uint64_t kCrashLoopWindowMs = 60000;
inline constexpr size_t kRestartLimit = 5;

// The crash-loop rule over a restart history: stamps older than the window are dropped (a stamp in
// the future counts as age 0); with fewer than the limit left, the back-off of the next respawn.
struct CrashLoopDecision {
  size_t counted = 0;
  std::optional<uint64_t> respawn_delay_ms;  // nothing: give up
};
CrashLoopDecision crash_loop_decision(std::vector<uint64_t>& stamps, uint64_t now);

// Sleeps, then starts the daemon or the engine again unless the shell is stopping.
void respawn_sidecar(platform::App& app, std::string service, uint64_t delay_ms);

}  // namespace vask
