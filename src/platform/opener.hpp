#pragma once
// The desktop's default opener: a list of launchers tried in order, each given the target as one
// argument (never through a shell), with no input and output, and waited for. Blocking: call it
// off the main thread, since a launcher may stay in the foreground.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"

namespace platform {

struct OpenerOptions {
  std::optional<std::string> path;  // the PATH value the launchers are looked up in
  std::vector<std::string> env;     // "KEY=VALUE", the launchers' whole environment
  bool wsl = false;                 // try "wslview" first
};

// Windows Subsystem for Linux: its variables, or a kernel release that names it.
bool running_on_wsl(const EnvSnapshot& env);

// Refuses what must never reach a launcher: a target that a launcher would read as an option
// (leading "-"), and a local path or file URL that resolves to an executable file or a desktop
// entry (launchers would run it). Folders and other files stay openable.
std::expected<void, std::string> check_open_target(std::string_view target);

// Checks the target, then tries "wslview" (only on WSL), "xdg-open", "gio open", "gnome-open" and
// "kde-open": a launcher that cannot be started is skipped; the first that starts decides, exit
// status 0 being success. When none starts, the last start error is the failure.
std::expected<void, std::string> open_with_default_opener(const std::string& target, const OpenerOptions& options);

// The first executable regular file named `name` in the PATH value's folders.
std::expected<std::string, std::string> find_in_path(std::string_view name, const std::optional<std::string>& path);

}  // namespace platform
