#pragma once
// What every local service is given: the shell's PATH value (the data root's bin folder first),
// the allowed web origins, the verbose-log switch, and the development source trees.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.hpp"

namespace vask {

// `dir` followed by the entries of `existing` (a PATH value) other than `dir` itself (compared
// component by component); `dir` alone when the result cannot be joined.
std::string sidecar_path_env_value(const std::filesystem::path& dir, const std::optional<std::string>& existing);
// The PATH value given to every child: nothing when the data root is unknown.
std::optional<std::string> vask_cli_sidecar_path_env(const platform::EnvSnapshot& env);

// The shell's own PATH value, which starts as the process's and changes once the command-line
// tool is installed. Kept here instead of in the process environment: no setenv once threads run.
std::optional<std::string> shell_path();
void set_shell_path(std::string value);

// The whole environment of a child: the shell's environment with the shell's PATH, plus `extra`
// (an empty optional removes a variable).
std::vector<std::string> child_environment(const platform::EnvSnapshot& env,
                                           const std::map<std::string, std::optional<std::string>>& extra);

// "http://localhost:7157,http://127.0.0.1:7157,<app origin>,<its http form>,<its https form>".
std::string allowed_origins();

bool verbose_sidecar_logs_enabled(const platform::EnvSnapshot& env);

// Development source trees beside the project directory (a build setting).
std::filesystem::path external_repo(std::string_view name);
std::string config_path(const platform::EnvSnapshot& env, std::string_view variable, std::string_view relative);

}  // namespace vask
