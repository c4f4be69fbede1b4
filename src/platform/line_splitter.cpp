/*
 * Bytes pass from feed through take, which keeps what fits under the cap and counts the rest, to
 * deliver, which resets the state for the next line before calling the sink.
 */
#include "platform/line_splitter.hpp"

#include <algorithm>
#include <utility>

namespace platform {

void LineSplitter::take(std::string_view part) {
  // Must leave last_was_cr_ alone: after "ab\r", a feed starting with "\n" still completes a
  // "\r\n".
  if (part.empty()) return;
  const std::size_t kept = std::min(part.size(), max_ - line_.size());
  line_.append(part.substr(0, kept));
  cut_ += part.size() - kept;
  last_was_cr_ = part.back() == '\r';
}

void LineSplitter::deliver(const Sink& sink) {
  // A "\r" before the newline belongs to the line ending, whether it was kept or dropped.
  if (last_was_cr_) {
    // With a cap of 4, "abcd\r\n" counts one dropped byte, the "\r", so cut goes back to 0.
    if (cut_ > 0)
      --cut_;
    else
      line_.pop_back();
  }
  std::string line = std::exchange(line_, {});
  const std::size_t cut = std::exchange(cut_, 0);
  last_was_cr_ = false;
  sink(std::move(line), cut);
}

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      take(bytes);
      return;
    }
    take(bytes.substr(0, newline));
    deliver(sink);
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::finish(const Sink& sink) {
  if (!line_.empty() || cut_ > 0) deliver(sink);
}

}  // namespace platform
