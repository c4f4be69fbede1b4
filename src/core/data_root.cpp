/*
 * Derives the folders and files the shell works with from environment variables, the working
 * directory and the application data directory. The data root feeds both the daemon's token path
 * and the ownership roots, so a change in how it is resolved moves both. The functions taking an
 * environment snapshot gather the inputs, and most of the rules sit in helpers that receive them
 * as parameters. An unknown location comes back as nullopt or as an error text, depending on the
 * function.
 */
#include "core/data_root.hpp"

#include <fmt/core.h>

#include <system_error>

#include "app_manifest.hpp"
#include "core/runtime_state.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"

namespace vask {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> absolute(const fs::path& working_dir, const fs::path& path) {
  // Joining with an absolute path discards working_dir, so absolute input passes through to the
  // normalising below.
  const fs::path joined = working_dir / path;
  if (joined.empty()) return std::unexpected(std::string("cannot make an empty path absolute"));
  std::error_code ec;
  const fs::path made = fs::absolute(joined, ec);
  if (ec) return std::unexpected(fmt::format("cannot make {} absolute: {}", joined.string(), ec.message()));

  // Rebuilds the path part by part from its root. With working directory /a/b, "../c/./d" is first
  // /a/b/../c/./d: ".." takes b off again, "." is skipped, and the result is /a/c/d.
  fs::path out = made.root_path();
  for (const fs::path& part : made.relative_path()) {
    // A trailing slash appears as an empty part; appending it would keep the slash and make "/a/"
    // differ from "/a".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (out.has_relative_path()) out = out.parent_path();
      continue;
    }
    out /= part;
  }
  return out;
}

std::expected<std::optional<fs::path>, std::string> resolve_data_root(const std::optional<std::string>& override_value,
                                                                      const std::optional<fs::path>& home,
                                                                      const fs::path& working_dir) {
  fs::path root;
  // An override is the root itself, while a home folder gets ".tond" appended. With working
  // directory /w, the override " data " gives /w/data, and home /home/u without an override gives
  // /home/u/.tond.
  if (override_value && !trim(*override_value).empty())
    root = fs::path(std::string(trim(*override_value)));
  else if (home)
    root = *home / ".tond";
  else
    return std::optional<fs::path>();
  auto made = absolute(working_dir, root);
  if (!made) return std::unexpected(made.error());
  return std::optional<fs::path>(std::move(*made));
}

std::optional<fs::path> vask_data_root_dir(const platform::EnvSnapshot& env) {
  const auto override_value = env.text("VASK_HOME");
  std::optional<fs::path> home;
  for (std::string_view key :
       {"VASK_DESKTOP_HOME", "VASK_BUILDER_HOME", "TOND_DESKTOP_HOME", "TOND_BUILDER_HOME", "HOME", "USERPROFILE"}) {
    // The first variable that is set ends the search even when it is empty; the root is then
    // ".tond" under the working directory.
    if (auto value = env.raw(key)) {
      home = fs::path(*value);
      break;
    }
  }
  const auto cwd = platform::current_dir();
  if (!cwd) return std::nullopt;
  auto root = resolve_data_root(override_value, home, *cwd);
  if (!root) return std::nullopt;
  // The result may itself be nullopt, so callers cannot tell "no home known" from a failure to
  // resolve.
  return *root;
}

std::vector<fs::path> installed_executables(DesktopEnvironment environment) {
  // If the manifest's context cannot be built, the sidecars are left out and the remaining names
  // are still returned.
  std::vector<fs::path> names;
  // The manifest's sidecars are installed under their base names.
  if (auto context = manifest::build_application_context())
    for (const auto& bin : context->external_bins) names.push_back(fs::path(bin).filename());
  if (environment == DesktopEnvironment::Dev) {
    names.emplace_back(std::string(kAccountService));
    names.emplace_back(std::string(kServerService));
  }
  names.push_back(fs::path("node-runtime") / "current" / "bin" / "node");
  names.push_back(fs::path("bun-runtime") / "bun");
  return names;
}

OwnershipRoots ownership_roots(const std::optional<fs::path>& exe_dir, const std::vector<fs::path>& installed,
                               const std::optional<fs::path>& data_root) {
  OwnershipRoots roots;
  // Without a program folder no executable is listed; a bare relative name could not identify one
  // exact file.
  if (exe_dir && !exe_dir->empty()) {
    for (const auto& name : installed) {
      // /proc shows a process's executable with every link resolved; so must the path it is
      // compared with.
      std::error_code ec;
      // Resolves the part of the path that exists and appends the rest, so an executable that is
      // not installed yet still gets an entry.
      fs::path path = fs::weakly_canonical(*exe_dir / name, ec);
      if (ec) path = (*exe_dir / name).lexically_normal();
      roots.executables.push_back(platform::lossy_utf8(path.native()));
    }
  }
  if (data_root) roots.folders.push_back(platform::lossy_utf8(data_root->native()));
  return roots;
}

OwnershipRoots vask_ownership_roots(const platform::EnvSnapshot& env) {
  std::optional<fs::path> exe_dir;
  if (auto exe = platform::current_exe(); exe && exe->has_parent_path()) exe_dir = exe->parent_path();
  return ownership_roots(exe_dir, installed_executables(DesktopEnvironment::from_env(env)), vask_data_root_dir(env));
}

std::optional<fs::path> daemon_local_token_path(const platform::EnvSnapshot& env) {
  const auto configured = env.text("VASK_DAEMON_LOCAL_TOKEN_PATH");
  const auto root = vask_data_root_dir(env);
  const auto cwd = platform::current_dir();
  if (!cwd) return std::nullopt;
  // The variable names the token file itself, not a folder. If it cannot be made absolute the
  // result is nullopt, with no fallback to the data root.
  if (configured && !trim(*configured).empty()) {
    auto made = absolute(*cwd, fs::path(std::string(trim(*configured))));
    if (!made) return std::nullopt;
    return *made;
  }
  if (!root) return std::nullopt;
  return *root / "daemon-local-token";
}

std::expected<fs::path, std::string> sidecar_runtime_dir(const std::expected<fs::path, std::string>& app_data_dir,
                                                         std::string_view name) {
  if (!app_data_dir) return std::unexpected(app_data_dir.error());
  fs::path dir = *app_data_dir / name;
  // Created with 0777 before the umask, like any folder the user would make.
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Success is judged by the error code because create_directories also returns false when the
  // folder already exists.
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  return dir;
}

namespace {

bool is_prompt_config_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

std::expected<fs::path, std::string> prompt_config_path(const std::expected<fs::path, std::string>& app_data_dir,
                                                        std::string_view name) {
  const std::string_view trimmed = trim(name);
  // The limit of 96 counts bytes after trimming.
  if (trimmed.empty() || trimmed.size() > 96) return std::unexpected(std::string("提示配置文件名无效。"));
  bool allowed = trimmed.ends_with(".json") && trimmed.find("..") == std::string_view::npos &&
                 trimmed.find('/') == std::string_view::npos && trimmed.find('\\') == std::string_view::npos;
  // Every byte must pass, so upper-case letters and non-ASCII text are refused. "a..json" passes
  // here but has already failed the test for "..".
  for (char c : trimmed) allowed = allowed && is_prompt_config_char(c);
  if (!allowed)
    return std::unexpected(std::string("提示配置文件名只能使用小写字母、数字、横线、下划线和 .json 后缀。"));
  // Checked after the name, so a bad name is reported as such even when the data directory is
  // unknown.
  if (!app_data_dir) return std::unexpected(fmt::format("获取应用数据目录失败: {}", app_data_dir.error()));
  return *app_data_dir / "prompt-configs" / trimmed;
}

}  // namespace vask
