#pragma once
// Who holds a loopback port: the facts (health probe, listening pids, their executables) and the
// verdict drawn from them. A process counts as this installation's only when the executable of
// every process holding the port lies under one of the ownership roots; what a service says about
// itself on /health never makes it ours.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask {

struct OccupancyFacts {
  std::vector<uint32_t> pids;           // as listening_pids gives them
  std::vector<std::string> exe_paths;   // of the pids whose executable could be read, in pid order
  std::optional<std::string> service;   // the `service` text of a healthy /health answer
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

// Probes the port; only when something accepted the connection are lsof and /proc consulted.
OccupancyFacts collect_occupancy_facts(uint16_t port);

PortOccupancy classify_port_occupancy_for_namespace(const OccupancyFacts& facts, const std::vector<std::string>& roots,
                                                    std::string_view identifier);

// Whether `path` is one of the roots or lies below one, compared as whole path components
// ("/a/.tond" is under "/a/.tond/" but "/a/.tond2/x" is not). A path with a ".." component never
// matches, and a blank root is ignored rather than read as "everything".
bool path_matches_vask_roots(std::string_view path, const std::vector<std::string>& roots);

// The occupants' executable names (sorted, distinct, joined with "、"), else "pid 1,2", else
// "未知进程".
std::string describe_occupants(const std::vector<std::string>& paths, const std::vector<uint32_t>& pids);

}  // namespace vask
