#pragma once
// Making a service's preferred loopback port usable before the service is spawned: keep it when
// free, stop an earlier instance of this installation that still holds it, or move to a port of
// the service's fallback range. Nothing that is not proven to be ours is ever signalled.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/data_root.hpp"
#include "core/runtime_state.hpp"

namespace vask {

// The preferred port is free, or was freed.
struct TakeoverPreferred {
  uint16_t port = 0;
  friend bool operator==(const TakeoverPreferred&, const TakeoverPreferred&) = default;
};
// Another port of the range; `occupant` describes who holds the preferred port.
struct TakeoverFallback {
  uint16_t port = 0;
  std::string occupant;
  friend bool operator==(const TakeoverFallback&, const TakeoverFallback&) = default;
};
// No port can be used; the message is the error of the start.
struct TakeoverUnavailable {
  std::string message;
  friend bool operator==(const TakeoverUnavailable&, const TakeoverUnavailable&) = default;
};
using PortTakeover = std::variant<TakeoverPreferred, TakeoverFallback, TakeoverUnavailable>;

using PortRange = std::pair<uint16_t, uint16_t>;  // first and last, both included

// How long a freed port may take to stop accepting connections.
inline constexpr uint64_t kPortReleaseWaitMs = 5000;

// Decisions are printed as "[vask-desktop] ..." lines and added to the diagnostics under
// `service`. `roots` say which processes are ours; `identifier` is the application's.
PortTakeover takeover_local_service_port(DesktopRuntimeState& state, const OwnershipRoots& roots,
                                         std::string_view identifier, std::string_view service, uint16_t preferred,
                                         std::optional<PortRange> range, std::optional<uint16_t> prior);

// Walks the range (the prior port first when it lies inside it and is not the preferred one);
// gives TakeoverFallback or TakeoverUnavailable.
PortTakeover try_fallback_port(DesktopRuntimeState& state, const OwnershipRoots& roots, std::string_view identifier,
                               std::string_view service, uint16_t preferred, uint16_t first, uint16_t last,
                               std::optional<uint16_t> prior, const std::string& occupant);

// True as soon as a connect to 127.0.0.1:port fails; false when it still succeeds after 5 s.
bool wait_port_released(uint16_t port);

}  // namespace vask
