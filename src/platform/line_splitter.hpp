#pragma once
// Cuts a byte stream into lines without ever holding more than one bounded line: a child that
// writes without a newline must not be able to make the reader's memory grow with it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The longest line kept; the rest of a longer line is dropped and only counted.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

class LineSplitter {
 public:
  // A finished line: its bytes without the "\n" or "\r\n" ending (at most the cap), and how many
  // bytes of it were dropped past the cap.
  using Sink = std::function<void(std::string line, std::size_t cut_bytes)>;

  explicit LineSplitter(std::size_t max_line_bytes = kMaxLineBytes) : max_(max_line_bytes) {}

  // Hands every line that `bytes` completes to `sink`; an unfinished line waits for more.
  void feed(std::string_view bytes, const Sink& sink);
  // End of the stream: an unfinished line is handed over as it is.
  void finish(const Sink& sink);

 private:
  void take(std::string_view part);
  void deliver(const Sink& sink);

  std::size_t max_;
  std::string line_;
  std::size_t cut_ = 0;
  bool last_was_cr_ = false;  // of the whole line so far, kept or dropped
};

}  // namespace platform
