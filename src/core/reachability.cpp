/*
 * Answers whether a TCP connection to an address can be opened, starting from either a URL or a
 * host and port. A URL is cut into host and port by plain text scanning, then the host is resolved
 * and its addresses are tried one after another until one connects. The socket is closed as soon
 * as the answer is known, and no data is sent over it. The calls block the calling thread and keep
 * no state between them.
 */
#include "core/reachability.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/text.hpp"

namespace vask {

std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested after every digit, so the value is at most 65535 before this step and
    // 655359 after it, which cannot overflow 32 bits. "65536" is refused at its last digit, while
    // "00080" gives 80.
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

uint16_t port_after_last_colon(std::string_view url, uint16_t fallback) {
  const auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return fallback;
  return parse_port(url.substr(colon + 1)).value_or(fallback);
}

UrlAuthority url_authority(std::string_view url) {
  url = trim(url);
  const uint16_t default_port = url.starts_with("https://") ? 443 : 80;
  std::string_view authority = url;
  if (auto scheme_end = authority.find("://"); scheme_end != std::string_view::npos)
    authority.remove_prefix(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  // User information has to go before the port is looked for: in "user:pw@host" the last colon
  // belongs to the password, not to a port.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {std::string(authority), default_port};
    // The cut stops before the closing bracket, so "[::1]:8080" yields host "::1" and port 8080.
    std::string_view host = authority.substr(0, close);
    while (host.starts_with('[')) host.remove_prefix(1);
    uint16_t port = default_port;
    if (auto marker = authority.find("]:"); marker != std::string_view::npos)
      port = parse_port(authority.substr(marker + 2)).value_or(default_port);
    return {std::string(host), port};
  }
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    if (auto port = parse_port(authority.substr(colon + 1))) return {std::string(authority.substr(0, colon)), *port};
  }
  return {std::string(authority), default_port};
}

namespace {

constexpr int kConnectTimeoutMs = 500;

bool connect_within_timeout(const addrinfo& address) {
  // Non-blocking mode lets connect return at once with EINPROGRESS, so that poll can bound the
  // wait.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    pollfd pfd{fd, POLLOUT, 0};
    for (;;) {
      // Recomputed on each pass so that a signal does not restart the wait: interrupted after 200
      // ms, poll gets about 300 ms more.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        // A refused connection also wakes poll, so readiness alone proves nothing; SO_ERROR holds
        // the real result.
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

bool tcp_reachable(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* results = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &results) != 0 || !results) return false;
  bool reachable = false;
  // Stops at the first address that connects. Name resolution above is not covered by the 500 ms
  // limit.
  for (const addrinfo* a = results; a && !reachable; a = a->ai_next) reachable = connect_within_timeout(*a);
  ::freeaddrinfo(results);
  return reachable;
}

bool tcp_reachable_url(std::string_view url) {
  const UrlAuthority authority = url_authority(url);
  if (authority.host.empty()) return false;
  return tcp_reachable(authority.host, authority.port);
}

}  // namespace vask
