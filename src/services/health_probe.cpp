/*
 * Asks one loopback port for /health and turns the reply into a LocalHealthProbe.
 * probe_local_health fixes a single deadline and hands it to connecting, sending and reading, so
 * time spent in one step is missing from the next. The socket is non-blocking: each step tries its
 * system call first and waits in poll only when that call cannot finish at once. A step that fails
 * ends the probe with the fields set so far.
 */
#include "services/health_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/env.hpp"

namespace vask {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequest = "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// Owns the descriptor, so every early return of the probe closes it. Copying is deleted because
// two owners would close the same number twice.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits until `fd` is ready for `events` or the deadline passes; false on time-out or failure.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  pollfd pfd{fd, events, 0};
  for (;;) {
    // Recomputed on each pass, so a signal cannot lengthen the wait. Rounding up keeps the last
    // fraction: 0.3 ms left polls for 1 ms, where truncation would give 0 and time out early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool connect_loopback(int fd, uint16_t port, Clock::time_point deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!wait_ready(fd, POLLOUT, deadline)) return false;
  // POLLOUT is also reported for a refused connection; only SO_ERROR tells the two outcomes apart.
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that hung up must give a write error, not SIGPIPE for the whole shell.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// The whole answer up to the limit, or nothing on a read error or when time ran out first.
std::optional<std::string> read_answer(int fd, Clock::time_point deadline) {
  std::string answer;
  char chunk[kHealthReadChunk];
  // An answer of exactly 16384 bytes still gets one more read, so at most 16384 + 1024 = 17408
  // bytes are kept.
  while (answer.size() <= kHealthAnswerLimit) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      answer.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, deadline)) continue;
    return std::nullopt;
  }
  return answer;
}

}  // namespace

LocalHealthProbe probe_local_health(uint16_t port, uint64_t timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  LocalHealthProbe probe;
  Socket socket;
  if (socket.fd() < 0 || !connect_loopback(socket.fd(), port, deadline)) return probe;
  // Set before the request is sent: a listener that accepts and then stays silent is reported as
  // connected but not as HTTP.
  probe.connected = true;
  if (!send_all(socket.fd(), kRequest, deadline)) return probe;
  const auto raw = read_answer(socket.fd(), deadline);
  if (!raw) return probe;

  const std::string answer = platform::lossy_utf8(*raw);
  probe.http = answer.starts_with("HTTP/");
  probe.ok = answer.find(" 200 ") != std::string::npos;
  if (const auto separator = answer.find("\r\n\r\n"); separator != std::string::npos)
    probe.body = answer.substr(separator + 4);
  return probe;
}

}  // namespace vask
