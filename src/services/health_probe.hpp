#pragma once
// A minimal HTTP/1.0 health probe of a loopback port: does something accept connections there,
// does it speak HTTP, and does its GET /health answer 200. Blocking; callers run it off the main
// thread or where the start-up sequence allows blocking.
#include <cstdint>
#include <optional>
#include <string>

namespace vask {

struct LocalHealthProbe {
  // Everything after the first "\r\n\r\n" of the answer.
  std::optional<std::string> body;
  bool connected = false;
  bool http = false;  // the answer starts with "HTTP/"
  bool ok = false;    // the answer contains " 200 "

  friend bool operator==(const LocalHealthProbe&, const LocalHealthProbe&) = default;
};

// Answers are read until the peer closes the connection, or until more than this many bytes have
// come in (so at most one chunk more is kept).
inline constexpr size_t kHealthAnswerLimit = 16384;
inline constexpr size_t kHealthReadChunk = 1024;

// `timeout_ms` bounds the connect and every read and write, and also the probe as a whole: a peer
// that keeps the answer trickling in counts as a read time-out once the time is up.
LocalHealthProbe probe_local_health(uint16_t port, uint64_t timeout_ms);

}  // namespace vask
