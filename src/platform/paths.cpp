/*
 * Finds paths from the process's own state and an environment snapshot; the error_code overloads
 * turn file system failures into empty results instead of exceptions.
 */
#include "platform/paths.hpp"

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::optional<fs::path> current_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::expected<fs::path, std::string> app_data_dir(const EnvSnapshot& env, std::string_view identifier) {
  // Relative values are ignored, as the XDG base-directory rules ask.
  if (auto xdg = env.raw("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / identifier;
  // Also reached when XDG_DATA_HOME is relative: with HOME "/home/u", identifier "app" gives
  // "/home/u/.local/share/app".
  if (auto home = env.raw("HOME"); home && !home->empty()) return fs::path(*home) / ".local" / "share" / identifier;
  return std::unexpected(std::string("unknown data directory: neither XDG_DATA_HOME nor HOME is set"));
}

std::optional<fs::path> current_dir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec || cwd.empty()) return std::nullopt;
  return cwd;
}

}  // namespace platform
