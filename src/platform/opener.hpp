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
  std::optional<std::string> path;       // the PATH value the launchers are looked up in
  std::vector<std::string> env;          // "KEY=VALUE", the launchers' whole environment
  bool wsl = false;                      // try "wslview" first
  std::vector<std::string> app_schemes;  // the application's own URI schemes (lower case), opened too
};

// Windows Subsystem for Linux: its variables, or a kernel release that names it.
bool running_on_wsl(const EnvSnapshot& env);

// Refuses what must never reach a launcher, because a launcher would read it as an option or run
// it rather than show it: a target beginning with white space, a control character or "-"; a URI
// of any scheme but http, https, mailto, tel, file and `app_schemes`; a local path (a text without
// a scheme) or file URL that names nothing, or something other than a folder or a regular file;
// a file with an executable bit; a file that the type database takes for a program, a script, a
// desktop entry, an installer or a package, by any of its names or by its first bytes. Folders,
// documents and pictures stay openable.
std::expected<void, std::string> check_open_target(std::string_view target,
                                                   const std::vector<std::string>& app_schemes);

// Checks the target, then tries "wslview" (only on WSL), "xdg-open", "gio open", "gnome-open" and
// "kde-open": a launcher that cannot be started is skipped; the first that starts decides, exit
// status 0 being success. When none starts, the last start error is the failure.
std::expected<void, std::string> open_with_default_opener(const std::string& target, const OpenerOptions& options);

// The first executable regular file named `name` in the PATH value's folders.
std::expected<std::string, std::string> find_in_path(std::string_view name, const std::optional<std::string>& path);

}  // namespace platform
