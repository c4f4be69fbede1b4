/*
 * Reads a whole file under a size cap, and swaps in new content through a temporary file. A reader
 * passes the descriptor from open_for_reading to read_bounded. A writer calls replace_file, which
 * creates the temporary file, writes, flushes and closes it, and only then renames it; a failure
 * after the creation removes it again.
 */
#include "desktop/file_io.hpp"

#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vask {
namespace {

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  // write may accept only part of the bytes; the next round sends the rest, and EINTR repeats the
  // same part.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The target's name + "." + 8 hex digits + ".tmp", the name cut short (at a character's start)
// where the whole would pass NAME_MAX, so the longest valid name can still be written.
std::string temporary_name(std::string_view name) {
  // One dot, 8 digits and the 4 bytes of ".tmp" make 13. With NAME_MAX at 255, a 255-byte name
  // keeps 242 bytes, or slightly fewer where the cut would split a UTF-8 character.
  constexpr size_t kSuffix = 13;
  size_t keep = std::min(name.size(), static_cast<size_t>(NAME_MAX) - kSuffix);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return fmt::format("{}.{:08x}.tmp", name.substr(0, keep), g_random_int());
}

}  // namespace

std::string system_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

std::expected<UniqueFd, int> open_for_reading(int dir, const std::filesystem::path& relative, Links links) {
  auto fd = open_beneath(dir, relative, O_RDONLY | O_NONBLOCK, links);
  if (!fd) return fd;
  // Non-blocking only for the open: a FIFO without a writer must not hold the thread there.
  int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::expected<BoundedRead, std::string> read_bounded(int fd, uint64_t limit) {
  struct stat st {};
  BoundedRead out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    out.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit) + 1));
  char buffer[64 * 1024];
  while (out.bytes.size() <= limit) {
    // Asking for one byte beyond the limit tells a full file from an oversized one: with limit 10,
    // a 25-byte file stops at 11 bytes and sets over_limit, while a 10-byte file does not.
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit + 1 - out.bytes.size()));
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (n == 0) break;
    out.bytes.append(buffer, static_cast<size_t>(n));
  }
  out.over_limit = out.bytes.size() > limit;
  return out;
}

std::expected<void, ReplaceError> replace_file(int dir, const std::string& name, std::string_view bytes) {
  auto fail = [](ReplaceError::Step step, int error) {
    return std::unexpected(ReplaceError{step, system_error_text(error)});
  };
  std::string temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temporary = temporary_name(name);
    // O_EXCL refuses a name already in use, even by a link; EEXIST then leads to a new random
    // name, up to 16 tries in all.
    raw = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return fail(ReplaceError::Step::Temporary, errno);
  }
  if (raw < 0) return fail(ReplaceError::Step::Temporary, EEXIST);
  UniqueFd fd(raw);
  auto discard = [&] { ::unlinkat(dir, temporary.c_str(), 0); };

  // The mode of the file the name holds now, never of what a link there points to.
  struct stat old {};
  if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    // errno is saved first, since the unlink in discard may overwrite it.
    int error = errno;
    discard();
    return fail(ReplaceError::Step::Temporary, error);
  }
  if (auto written = write_all(fd.get(), bytes); !written) {
    discard();
    return std::unexpected(ReplaceError{ReplaceError::Step::Temporary, written.error()});
  }
  // If fsync fails, the close is skipped and left to UniqueFd. Otherwise release gives up
  // ownership first, so the descriptor is not closed twice. A close error counts too, as it can
  // report a late write failure.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    int error = errno;
    discard();
    return fail(ReplaceError::Step::Temporary, error);
  }
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    int error = errno;
    discard();
    return fail(ReplaceError::Step::Rename, error);
  }
  return {};
}

}  // namespace vask
