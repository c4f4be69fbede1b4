#include "desktop/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace vask {
namespace {

namespace fs = std::filesystem;

// RESOLVE_BENEATH answers EAGAIN when any rename on the system raced the lookup; a few more
// tries get through ordinary traffic, and a steady stream of renames still ends in a failure.
constexpr int kRaceRetries = 64;

// Set once the kernel has said it has no openat2, so later opens go straight to the walk.
std::atomic<bool> no_openat2 = false;

const char* path_or_dot(const fs::path& relative) { return relative.empty() ? "." : relative.c_str(); }

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::expected<UniqueFd, int> open_beneath(int dir, const fs::path& relative, int flags, Links links) {
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (links == Links::None ? RESOLVE_NO_SYMLINKS : 0);
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, dir, path_or_dot(relative), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      if ((errno == EAGAIN || errno == EINTR) && attempt < kRaceRetries) continue;
      if (errno != ENOSYS) return std::unexpected(errno);
      no_openat2 = true;
      break;
    }
  }
  return open_beneath_walking(dir, relative, flags);
}

std::expected<UniqueFd, int> open_beneath_walking(int dir, const fs::path& relative, int flags) {
  if (relative.is_absolute()) return std::unexpected(EXDEV);
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::unexpected(EXDEV);
    parts.push_back(part.native());
  }
  // A folder on the way that turns out to be a link says so, as openat2 would.
  auto link_or = [](int at, const std::string& name, int error) {
    struct stat st {};
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : error;
  };
  UniqueFd held;
  int at = dir;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int fd = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(link_or(at, parts[i], errno));
    held = UniqueFd(fd);
    at = fd;
  }
  const std::string last = parts.empty() ? "." : parts.back();
  int fd = ::openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(link_or(at, last, errno));
  UniqueFd out(fd);
  // With O_PATH, O_NOFOLLOW hands back the link itself instead of failing.
  struct stat st {};
  if ((flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
  return out;
}

std::expected<struct stat, int> stat_beneath(int dir, const fs::path& relative, Links links) {
  auto fd = open_beneath(dir, relative, O_PATH, links);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(errno);
  return st;
}

std::expected<UniqueFd, int> make_dirs_beneath(int dir, const fs::path& relative, Links links) {
  auto at = open_beneath(dir, {}, O_PATH | O_DIRECTORY, links);
  for (const auto& part : relative) {
    if (!at) break;
    if (part.empty() || part == ".") continue;
    auto next = open_beneath(at->get(), part, O_PATH | O_DIRECTORY, links);
    if (!next && next.error() == ENOENT) {
      if (::mkdirat(at->get(), part.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
      next = open_beneath(at->get(), part, O_PATH | O_DIRECTORY, links);
    }
    at = std::move(next);
  }
  return at;
}

}  // namespace vask
