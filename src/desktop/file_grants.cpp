#include "desktop/file_grants.hpp"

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

}  // namespace

std::expected<fs::path, std::string> resolve_checked_path(std::string_view path) {
  const std::string shown = platform::lossy_utf8(path);
  if (path.find('\0') != std::string_view::npos) return std::unexpected(fmt::format("路径含有 NUL 字符，已拒绝: {}", shown));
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
  std::lock_guard lock(mutex_);
  grants_.push_back({std::move(*resolved), folder});
}

std::expected<fs::path, std::string> FileGrants::check(std::string_view path) const {
  auto resolved = resolve_checked_path(path);
  if (!resolved) return resolved;
  std::lock_guard lock(mutex_);
  for (const auto& g : grants_) {
    if (components(g.path) == components(*resolved)) return resolved;
    if (g.folder && is_inside(g.path, *resolved)) return resolved;
  }
  return std::unexpected(fmt::format("路径未经文件对话框授权: {}", platform::lossy_utf8(path)));
}

}  // namespace vask
