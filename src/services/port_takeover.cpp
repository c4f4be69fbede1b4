/*
 * Probes the preferred port, has the facts classified and acts on the verdict: a free port is
 * kept, holders that are ours are stopped, and otherwise the search moves to the fallback range or
 * ends in an error. The fallback walk repeats probe and classification for each candidate it
 * reaches, so a verdict is never carried over from one port to another. Both paths stop holders
 * through the same helper, which signals, waits and then judges success by the port alone. Nothing
 * stays reserved: the result is a port number that the service still has to bind.
 */
#include "services/port_takeover.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/reachability.hpp"
#include "services/port_occupancy.hpp"
#include "services/process_signals.hpp"

namespace vask {

namespace {

using Kind = PortOccupancy::Kind;
using namespace std::chrono_literals;

// Slept in full even when the holder exits at once, so stopping holders takes at least this long.
constexpr auto kTermGrace = 350ms;
constexpr auto kReleasePollInterval = 150ms;

void announce(DesktopRuntimeState& state, std::string_view service, std::string_view level,
              const std::string& message) {
  fmt::print(stdout, "[vask-desktop] {}\n", message);
  // A piped stdout is block buffered; without the flush the line could appear after later output
  // of child processes.
  std::fflush(stdout);
  push_diagnostic_event(state, service, level, message);
}

// TERM to the holders, then SIGKILL to those of them that still hold the port after the grace
// period. The holders are listed again rather than killed from memory, so neither one that let go
// of the port nor a pid reused by an unrelated process in the meantime gets the hard kill.
bool stop_own_holders(const std::vector<uint32_t>& holders, uint16_t port) {
  // Each kill command is waited for, so the grace period starts after the last TERM went out.
  terminate_pids(holders, "-TERM");
  std::this_thread::sleep_for(kTermGrace);
  std::vector<uint32_t> killed;
  for (uint32_t pid : listening_pids(port)) {
    // With holders {40, 41} and a second listing of {41, 41, 77}, 41 is killed once and 77 is left
    // alone.
    const bool was_holder = std::find(holders.begin(), holders.end(), pid) != holders.end();
    const bool done = std::find(killed.begin(), killed.end(), pid) != killed.end();
    if (was_holder && !done) {
      kill_hard(pid);
      killed.push_back(pid);
    }
  }
  return wait_port_released(port);
}

// Binding (as the service will) is the last check that a port nobody answered on is usable.
bool can_bind_loopback(uint16_t port) {
  // Close-on-exec keeps the test socket out of a child spawned meanwhile by another thread, which
  // would otherwise hold the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Lets the bind succeed while old connections of the port linger in TIME_WAIT; on Linux it does
  // not allow binding over a listening socket.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Linux lets two sockets with SO_REUSEADDR bind the same port while neither listens, so the
  // conflict may only show at listen.
  const bool bound =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

PortTakeover takeover_local_service_port(DesktopRuntimeState& state, const OwnershipRoots& roots,
                                         std::string_view identifier, std::string_view service, uint16_t preferred,
                                         std::optional<PortRange> range, std::optional<uint16_t> prior) {
  // The pids signalled further down are the ones this verdict was drawn from, not a newer listing.
  const OccupancyFacts facts = collect_occupancy_facts(preferred);
  const PortOccupancy verdict = classify_port_occupancy_for_namespace(facts, roots, identifier);
  const std::string occupants = describe_occupants(facts.exe_paths, facts.pids);

  if (verdict.kind == Kind::Free) return TakeoverPreferred{preferred};

  if (verdict.kind == Kind::Foreign || verdict.kind == Kind::Undetermined) {
    // Built once because it is both the logged warning and, without a range, the error returned.
    const std::string message = fmt::format("{} 端口 {} 被外部/不可判定占用者占据：{}（{}）——不杀外部进程", service,
                                            preferred, verdict.reason, occupants);
    announce(state, service, kLevelWarn, message);
    if (range)
      return try_fallback_port(state, roots, identifier, service, preferred, range->first, range->second, prior,
                               occupants);
    return TakeoverUnavailable{message};
  }

  announce(state, service, kLevelWarn,
           fmt::format("{} 端口 {} 被自家进程占用（{}）——杀旧拉新", service, preferred, verdict.reason));
  if (stop_own_holders(facts.pids, preferred)) {
    push_diagnostic_event(state, service, kLevelInfo, fmt::format("{} 端口 {} 已释放，拉起新实例", service, preferred));
    return TakeoverPreferred{preferred};
  }
  // Our own process kept the port despite the signals; with a range the service can still start
  // elsewhere.
  if (range)
    return try_fallback_port(state, roots, identifier, service, preferred, range->first, range->second, prior,
                             occupants);
  return TakeoverUnavailable{
      fmt::format("{} 端口 {} 被自家进程占用，整树杀后 {}ms 内未释放", service, preferred, kPortReleaseWaitMs)};
}

PortTakeover try_fallback_port(DesktopRuntimeState& state, const OwnershipRoots& roots, std::string_view identifier,
                               std::string_view service, uint16_t preferred, uint16_t first, uint16_t last,
                               std::optional<uint16_t> prior, const std::string& occupant) {
  std::vector<uint16_t> candidates;
  if (prior && *prior != preferred && *prior >= first && *prior <= last) candidates.push_back(*prior);
  // The counter is wider than a port: with last = 65535 a uint16_t would wrap to 0 and the loop
  // would never end. For range 7001-7004 and prior 7003 the order is 7003, 7001, 7002, 7004.
  for (uint32_t port = first; port <= last; ++port) {
    if (std::find(candidates.begin(), candidates.end(), port) == candidates.end())
      candidates.push_back(static_cast<uint16_t>(port));
  }

  for (uint16_t port : candidates) {
    const OccupancyFacts facts = collect_occupancy_facts(port);
    const PortOccupancy verdict = classify_port_occupancy_for_namespace(facts, roots, identifier);
    switch (verdict.kind) {
      case Kind::Foreign:
      case Kind::Undetermined:
        continue;
      case Kind::Free:
        // A port on which nothing answers can still refuse a bind, for instance a privileged one.
        if (!can_bind_loopback(port)) continue;
        announce(state, service, kLevelWarn,
                 fmt::format("{} 回退到端口 {}（{} 被 {} 占用）", service, port, preferred, occupant));
        return TakeoverFallback{port, occupant};
      case Kind::Ours:
        announce(state, service, kLevelWarn,
                 fmt::format("{} 回退口 {} 被自家孤儿占用（{}）——杀旧拉新", service, port, verdict.reason));
        // A failed stop costs the grace period plus the full release wait before the next
        // candidate gets its turn.
        if (stop_own_holders(facts.pids, port)) return TakeoverFallback{port, occupant};
        continue;
    }
  }
  return TakeoverUnavailable{
      fmt::format("{} 被外部进程（{}）占用且回退区间 {}-{} 全部不可用", preferred, occupant, first, last)};
}

bool wait_port_released(uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!tcp_reachable("127.0.0.1", port)) return true;
    // Checked after the connect, so at least one attempt is made and the last may fall past the
    // limit: with instant connects, at 4950 ms and then 5100 ms.
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kPortReleaseWaitMs)) return false;
    std::this_thread::sleep_for(kReleasePollInterval);
  }
}

}  // namespace vask
