#pragma once
// Signals for processes of this installation that hold a service port. Pid 0, pid 1 and values
// that do not fit a pid_t are never signalled: the first and the last would reach whole process
// groups or every process we may signal, and pid 1 is the init of the system or container.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vask {

// True for 2..INT_MAX, the only pids anything here will signal.
bool signallable_pid(uint32_t pid);

// Runs the system `kill` (by its absolute path) with `signal_text` ("-TERM" or "-KILL") and each
// pid in turn, waiting for it; its output goes to ours, its status and failures are ignored.
void terminate_pids(const std::vector<uint32_t>& pids, std::string_view signal_text);

// SIGKILL through kill(2); errors ignored.
void kill_hard(uint32_t pid);

}  // namespace vask
