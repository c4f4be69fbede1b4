#include "platform/opener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The scheme of an absolute URI (RFC 3986: a letter, then letters, digits, '+', '-', '.'),
// lower-cased; nothing for anything else, such as a path.
std::optional<std::string> uri_scheme(std::string_view target) {
  size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(target[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = target[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(target.substr(0, colon));
}

bool is_desktop_entry(const std::string& resolved, std::string_view as_given) {
  if (lower(resolved).ends_with(".desktop") || lower(as_given).ends_with(".desktop")) return true;
  // Launchers also recognise an entry by its contents, whatever its name.
  char head[4096];
  std::ifstream in(resolved, std::ios::binary);
  in.read(head, sizeof head);
  gboolean uncertain = FALSE;
  char* type = g_content_type_guess(resolved.c_str(), reinterpret_cast<const guchar*>(head),
                                    static_cast<gsize>(in.gcount()), &uncertain);
  bool desktop = type && g_content_type_is_a(type, "application/x-desktop");
  g_free(type);
  return desktop;
}

// What a local path would make a launcher do, checked on the file it finally names.
std::expected<void, std::string> check_local(const std::string& path, std::string_view target) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};  // nothing there to run; the launcher reports the missing file
  std::string real(resolved);
  free(resolved);
  struct stat st {};
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
    return std::unexpected(fmt::format("refusing to open {}: it is an executable file", target));
  if (is_desktop_entry(real, path))
    return std::unexpected(fmt::format("refusing to open {}: it is a desktop entry", target));
  return {};
}

std::string describe_exit(const std::string& name, GSubprocess* process) {
  if (g_subprocess_get_if_signaled(process))
    return fmt::format("{} was ended by signal {}", name, g_subprocess_get_term_sig(process));
  return fmt::format("{} exited with status {}", name, g_subprocess_get_exit_status(process));
}

struct Launcher {
  std::string name;
  std::vector<std::string> leading_args;
};

}  // namespace

bool running_on_wsl(const EnvSnapshot& env) {
  if (env.is_set("WSL_DISTRO_NAME") || env.is_set("WSL_INTEROP")) return true;
  std::ifstream in("/proc/sys/kernel/osrelease");
  std::string release;
  std::getline(in, release);
  release = lower(release);
  return release.find("microsoft") != std::string::npos || release.find("wsl") != std::string::npos;
}

std::expected<void, std::string> check_open_target(std::string_view target) {
  if (target.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("refusing to open a target that contains a NUL byte"));
  if (target.starts_with('-'))
    return std::unexpected(fmt::format("refusing to open {}: a target may not begin with \"-\"", target));
  std::string text(target);
  // A launcher opens an existing file of that name before it reads the text as a URI.
  if (auto r = check_local(text, target); !r) return r;
  if (uri_scheme(target) == "file") {
    char* host = nullptr;
    char* local = g_filename_from_uri(text.c_str(), &host, nullptr);
    bool is_local = local && (!host || !*host || std::string_view(host) == "localhost");
    std::string path(local ? local : "");
    g_free(local);
    g_free(host);
    // What lies behind another host's file URL cannot be checked here.
    if (!is_local) return std::unexpected(fmt::format("refusing to open {}: not a local file URL", target));
    return check_local(path, target);
  }
  return {};
}

std::expected<std::string, std::string> find_in_path(std::string_view name, const std::optional<std::string>& path) {
  std::string error = fmt::format("{}: {}", name, std::strerror(ENOENT));
  if (!path) return std::unexpected(error);
  size_t start = 0;
  while (start <= path->size()) {
    size_t colon = path->find(':', start);
    std::string dir = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? path->size() + 1 : colon + 1;
    // An empty entry would mean the working folder: never look for launchers there.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::unexpected(error);
}

std::expected<void, std::string> open_with_default_opener(const std::string& target, const OpenerOptions& options) {
  if (auto ok = check_open_target(target); !ok) return ok;
  std::vector<Launcher> launchers;
  if (options.wsl) launchers.push_back({"wslview", {}});  // it converts Linux paths itself
  launchers.push_back({"xdg-open", {}});
  launchers.push_back({"gio", {"open"}});
  launchers.push_back({"gnome-open", {}});
  launchers.push_back({"kde-open", {}});

  std::vector<char*> envp;
  for (const auto& entry : options.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  std::string last_error = "no launcher";
  for (const auto& launcher : launchers) {
    auto program = find_in_path(launcher.name, options.path);
    if (!program) {
      last_error = program.error();
      continue;
    }
    std::vector<const char*> argv{program->c_str()};
    for (const auto& a : launcher.leading_args) argv.push_back(a.c_str());
    argv.push_back(target.c_str());
    argv.push_back(nullptr);

    GSubprocessLauncher* spawner =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    if (!options.env.empty()) g_subprocess_launcher_set_environ(spawner, envp.data());
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(spawner, argv.data(), &error);
    g_object_unref(spawner);
    if (!process) {
      last_error = fmt::format("{}: {}", launcher.name, error ? error->message : "cannot be started");
      g_clear_error(&error);
      continue;
    }
    bool waited = g_subprocess_wait(process, nullptr, &error);
    std::expected<void, std::string> outcome;
    if (!waited) {
      outcome = std::unexpected(fmt::format("{}: {}", launcher.name, error ? error->message : "wait failed"));
      g_clear_error(&error);
    } else if (!g_subprocess_get_successful(process)) {
      outcome = std::unexpected(describe_exit(launcher.name, process));
    }
    g_object_unref(process);
    return outcome;
  }
  return std::unexpected(last_error);
}

}  // namespace platform
