#pragma once
// Who holds a loopback port: the facts (health probe, listening pids, their executables) and the
// verdict drawn from them. A process counts as this installation's only when the executable of
// every process holding the port is one of ours (one we install beside the program, or one under
// the data root); what a service says about itself on /health never makes it ours.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_root.hpp"

namespace vask {

struct OccupancyFacts {
  std::vector<uint32_t> pids;          // as listening_pids gives them
  std::vector<std::string> exe_paths;  // of the pids whose executable could be read, in pid order
  std::optional<std::string> service;  // the `service` text of a healthy /health answer
  bool connected = false;
  bool health_ok = false;

  friend bool operator==(const OccupancyFacts&, const OccupancyFacts&) = default;
};

struct PortOccupancy {
  enum class Kind { Free, Ours, Foreign, Undetermined };
  Kind kind = Kind::Free;
  std::string reason;  // empty for Free

  friend bool operator==(const PortOccupancy&, const PortOccupancy&) = default;
};

// How long the occupancy probe waits for a /health answer.
inline constexpr uint64_t kOccupancyProbeTimeoutMs = 2500;

// Pids listening on TCP `port`, from lsof; never this process's own pid. Empty when lsof is
// missing, fails or finds nothing.
std::vector<uint32_t> listening_pids(uint16_t port);

// The executable of a process as /proc shows it (links resolved); nothing when it cannot be read.
std::optional<std::string> executable_of(uint32_t pid);

// Probes the port; only when something accepted the connection are lsof and /proc consulted.
OccupancyFacts collect_occupancy_facts(uint16_t port);

PortOccupancy classify_port_occupancy_for_namespace(const OccupancyFacts& facts, const OwnershipRoots& roots,
                                                    std::string_view identifier);

// Whether a process with the executable `path` (as executable_of gives it) is ours: the path is
// one of the roots' executables exactly, or lies under one of its folders.
bool is_vask_executable(std::string_view path, const OwnershipRoots& roots);

// Whether `path` is one of the roots or lies below one, compared as whole path components
// ("/a/.tond" is under "/a/.tond/" but "/a/.tond2/x" is not). A path with a ".." component never
// matches, and a blank root is ignored rather than read as "everything".
bool path_matches_vask_roots(std::string_view path, const std::vector<std::string>& roots);

// The occupants' executable names (sorted, distinct, joined with "、"), else "pid 1,2", else
// "未知进程".
std::string describe_occupants(const std::vector<std::string>& paths, const std::vector<uint32_t>& pids);

}  // namespace vask
