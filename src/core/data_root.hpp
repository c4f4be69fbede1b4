#pragma once
// The data root shared with the local services (".tond" in the home folder by default), what
// counts as this installation's own, the daemon's token file, and the locations the
// shell keeps in the application data directory.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "platform/env.hpp"

namespace vask {

// `path` joined onto `working_dir` and normalised lexically: "." dropped, ".." removes the
// previous component (nothing at the root). No file system access, symbolic links untouched.
std::expected<std::filesystem::path, std::string> absolute(const std::filesystem::path& working_dir,
                                                           const std::filesystem::path& path);

// The trimmed override when it is not blank, else `home`/.tond, made absolute against
// `working_dir`; nothing without either.
std::expected<std::optional<std::filesystem::path>, std::string> resolve_data_root(
    const std::optional<std::string>& override_value, const std::optional<std::filesystem::path>& home,
    const std::filesystem::path& working_dir);

// VASK_HOME, else the first set of VASK_DESKTOP_HOME, VASK_BUILDER_HOME, TOND_DESKTOP_HOME,
// TOND_BUILDER_HOME, HOME, USERPROFILE (an empty value counts) joined with ".tond".
std::optional<std::filesystem::path> vask_data_root_dir(const platform::EnvSnapshot& env);

// What counts as this installation's when deciding whether a process may be signalled: the
// executables we install in the program's folder, each by its exact path with symbolic links
// resolved (so a foreign program that lands in that folder, or shares it as in /usr/bin, is not
// ours), and everything under the data root (whole path components).
struct OwnershipRoots {
  std::vector<std::string> executables;
  std::vector<std::string> folders;

  bool empty() const { return executables.empty() && folders.empty(); }
  friend bool operator==(const OwnershipRoots&, const OwnershipRoots&) = default;
};

// The executables installed in the program's folder, relative to it: the sidecars, in
// development also the account service and the server, and the runtimes shipped with the
// resources (whose folder is the program's on this system).
std::vector<std::filesystem::path> installed_executables(DesktopEnvironment environment);

// `installed` under `exe_dir`, each resolved as far as it exists, then the data root; each part
// only when known.
OwnershipRoots ownership_roots(const std::optional<std::filesystem::path>& exe_dir,
                               const std::vector<std::filesystem::path>& installed,
                               const std::optional<std::filesystem::path>& data_root);

// The running program's ownership roots, for the environment and data root `env` gives.
OwnershipRoots vask_ownership_roots(const platform::EnvSnapshot& env);

// VASK_DAEMON_LOCAL_TOKEN_PATH made absolute, else "daemon-local-token" in the data root.
std::optional<std::filesystem::path> daemon_local_token_path(const platform::EnvSnapshot& env);

// The working folder of a service in the application data directory, created if missing.
std::expected<std::filesystem::path, std::string> sidecar_runtime_dir(
    const std::expected<std::filesystem::path, std::string>& app_data_dir, std::string_view name);

// The file of a named prompt configuration under "prompt-configs"; the name is checked before
// anything else so no name can leave that folder. The folder is not created here.
std::expected<std::filesystem::path, std::string> prompt_config_path(
    const std::expected<std::filesystem::path, std::string>& app_data_dir, std::string_view name);

}  // namespace vask
