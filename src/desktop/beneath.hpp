#pragma once
// Reaching files beneath a folder held open, in one step that the kernel resolves: whatever a
// path looked like when it was checked, a symbolic link or a rename made since then cannot lead
// the open out of the folder. Failures are errno values, for callers to word.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <utility>

namespace vask {

// A file descriptor closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Whether symbolic links met on the way may be followed (as long as they stay beneath), or not
// at all: the latter for a single granted file and for our own folders.
enum class Links { Beneath, None };

// Opens `relative` (empty for `dir` itself) beneath `dir` with open(2) `flags` (O_CLOEXEC is
// added). Magic links (/proc/<pid>/fd/...) are never followed, nor is anything leading out of
// `dir`. A rename elsewhere that races the lookup is retried a bounded number of times.
std::expected<UniqueFd, int> open_beneath(int dir, const std::filesystem::path& relative, int flags, Links links);

// What open_beneath falls back to where the kernel lacks openat2: one component at a time,
// refusing every symbolic link (ELOOP) and "..". Stricter, and as safe.
std::expected<UniqueFd, int> open_beneath_walking(int dir, const std::filesystem::path& relative, int flags);

// The metadata of what `relative` names beneath `dir`, without opening it for reading.
std::expected<struct stat, int> stat_beneath(int dir, const std::filesystem::path& relative, Links links);

// The folder `relative` beneath `dir`, each missing folder on the way created (0777 less the
// umask) inside the one reached before it.
std::expected<UniqueFd, int> make_dirs_beneath(int dir, const std::filesystem::path& relative, Links links);

}  // namespace vask
