#pragma once
// Memory figures of a process from /proc/<pid>/status.
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vask::test_support {

// A field such as "VmRSS" or "VmHWM" (the peak resident size) in KiB; nothing when absent.
inline std::optional<long> proc_status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(field + ":")) continue;
    long kib = 0;
    std::istringstream(line.substr(field.size() + 1)) >> kib;
    return kib;
  }
  return std::nullopt;
}

}  // namespace vask::test_support
