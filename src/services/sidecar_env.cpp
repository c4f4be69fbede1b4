/*
 * Prepares the environment, search path and settings that child services are started with. The
 * PATH is shared by the whole process behind one mutex: it is read from the process environment on
 * first use unless one was set before, and the stored value is used from then on. A replacement
 * PATH therefore has to be set before the child environments that should carry it are built. Child
 * environments are made from a copy of the given snapshot, with the stored PATH and then the
 * caller's own variables laid over it.
 */
#include "services/sidecar_env.hpp"

#include <mutex>

#include "app_manifest.hpp"
#include "core/data_root.hpp"
#include "core/text.hpp"

namespace vask {
namespace {

std::mutex g_path_mutex;
// An outer value with an empty inner one means the lookup was done and found no PATH, so it is not
// repeated.
std::optional<std::optional<std::string>> g_shell_path;  // outer: initialised yet

// Empty entries are kept, since an empty PATH entry means the current folder: "/a::/b" gives "/a",
// "" and "/b".
std::vector<std::string> split_path(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t colon = value.find(':', start);
    out.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

// Compares the text only; links and ".." are not resolved, so "/a/../b" and "/b" count as
// different.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Component by component: "/a/b/" and "/a//b" name the same folder.
  auto ai = a.begin(), bi = b.begin();
  auto skip_empty = [](auto& it, const auto& end) {
    while (it != end && it->empty()) ++it;
  };
  while (true) {
    skip_empty(ai, a.end());
    skip_empty(bi, b.end());
    // Equal only when both end together, so "/a" does not match "/a/b".
    if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
    if (*ai != *bi) return false;
    ++ai;
    ++bi;
  }
}

}  // namespace

// The folder goes first so its programs win over others of the same name, and its later repeats
// are dropped: "/d/bin" with "/usr/bin:/d/bin/:/bin" gives "/d/bin:/usr/bin:/bin".
std::string sidecar_path_env_value(const std::filesystem::path& dir, const std::optional<std::string>& existing) {
  std::string dir_text = platform::lossy_utf8(dir.string());
  if (dir_text.find(':') != std::string::npos) return dir_text;
  std::string joined = dir_text;
  if (existing) {
    for (const auto& entry : split_path(*existing)) {
      if (same_path(entry, dir)) continue;
      joined += ":" + entry;
    }
  }
  return platform::lossy_utf8(joined);
}

std::optional<std::string> vask_cli_sidecar_path_env(const platform::EnvSnapshot& env) {
  auto root = vask_data_root_dir(env);
  if (!root) return std::nullopt;
  return sidecar_path_env_value(*root / "bin", shell_path());
}

std::optional<std::string> shell_path() {
  std::lock_guard lock(g_path_mutex);
  if (!g_shell_path) g_shell_path = platform::process_env().raw("PATH");
  // The copy is made while the lock is held, so a later change of the PATH does not affect the
  // caller.
  return *g_shell_path;
}

void set_shell_path(std::string value) {
  std::lock_guard lock(g_path_mutex);
  g_shell_path = std::optional<std::string>(std::move(value));
}

std::vector<std::string> child_environment(const platform::EnvSnapshot& env,
                                           const std::map<std::string, std::optional<std::string>>& extra) {
  platform::EnvSnapshot child = env;
  if (auto path = shell_path()) child = child.with("PATH", *path);
  // Applied after the PATH, so a PATH among the extras wins over the stored one.
  for (const auto& [key, value] : extra) child = child.with(key, value);
  return child.to_envp();
}

std::string allowed_origins() {
  // Besides the app origin itself, its http and https forms: <scheme>.<host> as a web host.
  const auto names = manifest::app_names();
  const std::string web_host = names.app_scheme + "." + names.app_host;
  return "http://localhost:7157,http://127.0.0.1:7157," + names.app_origin() + ",http://" + web_host + ",https://" +
         web_host;
}

bool verbose_sidecar_logs_enabled(const platform::EnvSnapshot& env) {
  auto value = env.text("VASK_DESKTOP_VERBOSE_LOGS");
  if (!value) return false;
  auto lower = ascii_lower(*value);
  // Case is ignored, so "TRUE" turns it on; other values such as "2" leave it off.
  return lower == "1" || lower == "true" || lower == "on" || lower == "yes";
}

std::filesystem::path external_repo(std::string_view name) {
  // With a project folder of /w/a/b/c this names a folder directly under /w. The ".." parts stay
  // in the path, and whether it exists is not checked.
  return std::filesystem::path(VASK_PROJECT_DIR) / "../../.." / std::string(name);
}

std::string config_path(const platform::EnvSnapshot& env, std::string_view variable, std::string_view relative) {
  // A blank variable counts as unset. A set one wins without an existence check, so a mistyped
  // path only shows when the file is opened.
  if (auto value = env.text(variable); value && !trim(*value).empty()) return *value;
  auto candidate = std::filesystem::path(VASK_PROJECT_DIR) / std::string(relative);
  std::error_code ec;
  if (std::filesystem::exists(candidate, ec)) return candidate.string();
  // A relative path, resolved against the working directory of whoever opens it.
  return "configs/config.yaml";
}

}  // namespace vask
