#pragma once
// Whole-file reads bounded while reading, and replacing a file through a temporary file beside
// it, so a failed write leaves the old content in place. Both act on folders and files already
// reached (see beneath.hpp), never on path texts that could be redirected meanwhile.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/beneath.hpp"

namespace vask {

// The system's text for an errno value, with its number.
std::string system_error_text(int error);

// Opens `relative` beneath `dir` for reading. Opening never waits for a FIFO's writer.
std::expected<UniqueFd, int> open_for_reading(int dir, const std::filesystem::path& relative, Links links);

struct BoundedRead {
  std::string bytes;        // at most limit + 1 bytes
  bool over_limit = false;  // more than `limit` bytes were there to read
};

// Reads `fd` until the end or until more than `limit` bytes have come, whatever size the file
// system reported (a FIFO, a growing file, a device). The error is the system's text.
std::expected<BoundedRead, std::string> read_bounded(int fd, uint64_t limit);

struct ReplaceError {
  enum class Step { Temporary, Rename };
  Step step;
  std::string message;  // the system's text
};

// Writes `bytes` to a fresh temporary file in the folder `dir` (a name of its own for every
// call, so concurrent writes never share one, and never longer than a file name may be),
// flushes it to disk and renames it over `name` in the same folder. An existing target's
// permission bits are kept; a new file gets 0666 less the umask. The temporary file is removed
// when anything fails.
std::expected<void, ReplaceError> replace_file(int dir, const std::string& name, std::string_view bytes);

}  // namespace vask
