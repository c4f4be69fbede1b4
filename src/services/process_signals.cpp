#include "services/process_signals.hpp"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <string>

namespace vask {

namespace {

// Fixed places only: a PATH that starts with a user-writable folder must not choose our `kill`.
constexpr std::array<const char*, 2> kKillPaths = {"/bin/kill", "/usr/bin/kill"};

const char* kill_program() {
  for (const char* candidate : kKillPaths) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return nullptr;
}

}  // namespace

bool signallable_pid(uint32_t pid) { return pid > 1 && pid <= static_cast<uint32_t>(INT_MAX); }

void terminate_pids(const std::vector<uint32_t>& pids, std::string_view signal_text) {
  const char* program = kill_program();
  if (!program) return;
  const std::string signal(signal_text);
  const char* envp[] = {"LC_ALL=C", nullptr};
  for (uint32_t pid : pids) {
    if (!signallable_pid(pid)) continue;
    const std::string pid_text = std::to_string(pid);
    const char* argv[] = {program, signal.c_str(), pid_text.c_str(), nullptr};
    // Our buffered lines first, so the log keeps its order around kill's own messages.
    std::fflush(stdout);
    std::fflush(stderr);
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp), G_SPAWN_DEFAULT, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
  }
}

void kill_hard(uint32_t pid) {
  if (!signallable_pid(pid)) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace vask
