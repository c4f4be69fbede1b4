#include "desktop/file_io.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vask {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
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

}  // namespace

std::string system_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

std::expected<BoundedRead, std::string> read_bounded(const std::filesystem::path& path, uint64_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(system_error_text(errno));
  // Non-blocking only for the open: a FIFO without a writer must not hold the thread there.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  BoundedRead out;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
    out.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit) + 1));
  char buffer[64 * 1024];
  while (out.bytes.size() <= limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit + 1 - out.bytes.size()));
    ssize_t n = ::read(fd.get(), buffer, want);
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

std::expected<void, ReplaceError> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  auto fail = [](ReplaceError::Step step, int error) { return std::unexpected(ReplaceError{step, system_error_text(error)}); };
  const std::filesystem::path dir = target.parent_path();
  const std::string base = target.filename().string();
  std::filesystem::path temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temporary = dir / fmt::format("{}.{:08x}.tmp", base, g_random_int());
    raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return fail(ReplaceError::Step::Temporary, errno);
  }
  if (raw < 0) return fail(ReplaceError::Step::Temporary, EEXIST);
  Fd fd(raw);
  auto discard = [&] { ::unlink(temporary.c_str()); };

  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    int error = errno;
    discard();
    return fail(ReplaceError::Step::Temporary, error);
  }
  if (auto written = write_all(fd.get(), bytes); !written) {
    discard();
    return std::unexpected(ReplaceError{ReplaceError::Step::Temporary, written.error()});
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    int error = errno;
    discard();
    return fail(ReplaceError::Step::Temporary, error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    discard();
    return fail(ReplaceError::Step::Rename, error);
  }
  return {};
}

}  // namespace vask
