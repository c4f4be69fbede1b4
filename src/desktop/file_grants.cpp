#include "desktop/file_grants.hpp"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/env.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

// Components without the empty one a trailing "/" leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& part : path)
    if (!part.empty()) out.push_back(part);
  return out;
}

fs::path join(const fs::path& a, const fs::path& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a / b;
}

// The nearest existing folder at or above `folder` (a resolved path), held open, and the
// missing rest below it. The path was free of links when it was resolved; one found on it now
// is refused rather than followed.
std::expected<std::pair<UniqueFd, fs::path>, int> open_nearest_folder(const fs::path& folder) {
  UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (top.get() < 0) return std::unexpected(errno);
  fs::path missing;
  for (fs::path at = folder;; at = at.parent_path()) {
    auto fd = open_beneath(top.get(), at.relative_path(), O_PATH | O_DIRECTORY, Links::None);
    if (fd) return std::pair{std::move(*fd), missing};
    if (fd.error() != ENOENT || at == at.parent_path()) return std::unexpected(fd.error());
    missing = join(at.filename(), missing);
  }
}

}  // namespace

std::expected<fs::path, std::string> resolve_checked_path(std::string_view path) {
  const std::string shown = platform::lossy_utf8(path);
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(fmt::format("路径含有 NUL 字符，已拒绝: {}", shown));
  if (!path.starts_with('/')) return std::unexpected(fmt::format("路径不是绝对路径，已拒绝: {}", shown));
  for (const auto& part : fs::path(path))
    if (part == "..") return std::unexpected(fmt::format("路径含有 \"..\"，已拒绝: {}", shown));
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return std::unexpected(fmt::format("无法解析路径 {}: {}", shown, ec.message()));
  resolved = resolved.lexically_normal();
  if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
  return resolved;
}

bool is_inside(const fs::path& folder, const fs::path& path) {
  auto outer = components(folder), inner = components(path);
  if (inner.size() <= outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i)
    if (outer[i] != inner[i]) return false;
  return true;
}

void FileGrants::grant(const fs::path& answered, bool folder) {
  auto resolved = resolve_checked_path(answered.native());
  if (!resolved) return;  // a path the check would refuse anyway
  // A file's grant reaches its name inside its folder, which a write replaces by a rename.
  auto held = open_nearest_folder(folder ? *resolved : resolved->parent_path());
  if (!held) return;  // a folder we may not enter, or one that changed under the resolution
  auto& [root, missing] = *held;
  GrantedTarget target{std::make_shared<const UniqueFd>(std::move(root)),
                       join(missing, folder ? fs::path() : resolved->filename()),
                       folder && missing.empty() ? Links::Beneath : Links::None};
  std::lock_guard lock(mutex_);
  grants_.push_back({std::move(*resolved), folder, std::move(target)});
}

std::expected<GrantedTarget, std::string> FileGrants::check(std::string_view path) const {
  auto resolved = resolve_checked_path(path);
  if (!resolved) return std::unexpected(resolved.error());
  const auto wanted = components(*resolved);
  std::lock_guard lock(mutex_);
  for (const auto& g : grants_) {
    if (components(g.path) == wanted) return g.target;
    if (g.folder && is_inside(g.path, *resolved)) {
      GrantedTarget target = g.target;
      for (size_t i = components(g.path).size(); i < wanted.size(); ++i)
        target.relative = join(target.relative, wanted[i]);
      return target;
    }
  }
  return std::unexpected(fmt::format("路径未经文件对话框授权: {}", platform::lossy_utf8(path)));
}

}  // namespace vask
