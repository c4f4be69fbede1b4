#include "platform/opener.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "platform/glib_error.hpp"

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

// Schemes the desktop's callers pass on this system besides the application's own: web pages,
// mail and phone addresses, local files.
constexpr std::string_view kOrdinarySchemes[] = {"http", "https", "mailto", "tel", "file"};

struct RefusedType {
  const char* type;
  const char* what;
};

// Content types whose handlers run or install the file rather than show it. Each also
// covers its subtypes, so the specific kinds come before "application/x-executable", the parent
// the database gives most script types. Some are the names newer databases use, so the file is
// refused whichever version is installed.
constexpr RefusedType kRefusedTypes[] = {
    {"application/x-desktop", "a desktop entry"},
    {"application/x-shellscript", "a script"},
    {"application/x-perl", "a script"},
    {"text/x-python", "a script"},
    {"application/x-python-bytecode", "a script"},
    {"application/x-ruby", "a script"},
    {"application/x-awk", "a script"},
    {"text/x-lua", "a script"},
    {"text/tcl", "a script"},
    {"application/x-php", "a script"},
    {"text/vbscript", "a script"},
    {"application/x-shar", "a script"},
    {"application/x-ms-dos-executable", "a Windows program"},
    {"application/x-msdownload", "a Windows program"},
    {"application/x-ms-shortcut", "a Windows program"},
    {"application/x-msi", "a Windows installer"},
    {"application/x-java-archive", "a Java program"},
    {"application/x-java-jnlp-file", "a Java program"},
    {"application/vnd.debian.binary-package", "a package"},
    {"application/x-rpm", "a package"},
    {"application/vnd.flatpak", "a package"},
    {"application/vnd.flatpak.ref", "a package"},
    {"application/vnd.flatpak.repo", "a package"},
    {"application/vnd.snap", "a package"},
    {"application/vnd.android.package-archive", "a package"},
    {"application/vnd.appimage", "a program"},
    {"application/x-appimage", "a program"},
    {"application/x-sharedlib", "a shared library"},
    {"application/x-executable", "a program"},
    {"application/x-pie-executable", "a program"},
};

// The database files JSON (and every "+json" type) under JavaScript, and JavaScript under
// programs; on a desktop both are documents that open in an editor or a browser.
constexpr const char* kDocumentTypes[] = {"application/ecmascript"};

// More than the deepest content rule of the type database reaches.
constexpr size_t kSniffBytes = 32 * 1024;

std::expected<void, std::string> refuse(std::string_view target, std::string_view why) {
  return std::unexpected(fmt::format("refusing to open {}: {}", target, why));
}

const RefusedType* refused_type(const char* type) {
  if (!type) return nullptr;
  for (const char* document : kDocumentTypes)
    if (g_content_type_is_a(type, document)) return nullptr;
  for (const auto& refused : kRefusedTypes)
    if (g_content_type_is_a(type, refused.type)) return &refused;
  return nullptr;
}

// Launchers decide by name or by content, so each guess is checked on its own: a name that says
// document does not clear content that says program, nor the other way round.
std::expected<void, std::string> check_content_type(const std::vector<std::string>& names, const std::string& head,
                                                    std::string_view target) {
  auto check = [&](const char* name, const std::string* data) -> std::expected<void, std::string> {
    gboolean uncertain = FALSE;
    g_autofree char* type = g_content_type_guess(name, data ? reinterpret_cast<const guchar*>(data->data()) : nullptr,
                                                 data ? data->size() : 0, &uncertain);
    if (const RefusedType* refused = refused_type(type))
      return refuse(target, fmt::format("it is {} ({})", refused->what, type));
    return {};
  };
  for (const auto& name : names)
    if (auto r = check(name.c_str(), nullptr); !r) return r;
  return check(nullptr, &head);
}

// What a local path would make a launcher do, checked on the file it finally names.
std::expected<void, std::string> check_local(const std::string& path, std::string_view target) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return refuse(target, "no such file or folder");
  const std::string real(resolved.get());
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return refuse(target, "no such file or folder");
  if (S_ISDIR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode)) return refuse(target, "it is not a regular file or folder");
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return refuse(target, "it is an executable file");

  // Non-blocking, and checked again once open: a FIFO put in the file's place must not hang us.
  const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(target, fmt::format("it cannot be read: {}", std::strerror(errno)));
  std::string head(kSniffBytes, '\0');
  size_t got = 0;
  struct stat opened {};
  bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  while (regular && got < head.size()) {
    const ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!regular) return refuse(target, "it is not a regular file or folder");
  head.resize(got);
  return check_content_type({path, real}, head, target);
}

bool exists_as_path(const std::string& text) {
  struct stat st {};
  return lstat(text.c_str(), &st) == 0;
}

// A file URL's local path; the query and the fragment are no part of the file's name.
std::expected<std::string, std::string> file_url_path(const std::string& url, std::string_view target) {
  const std::string without_suffix = url.substr(0, url.find_first_of("?#"));
  g_autofree char* host = nullptr;
  g_autoptr(GError) error = nullptr;
  g_autofree char* local = g_filename_from_uri(without_suffix.c_str(), &host, &error);
  if (!local)
    return std::unexpected(fmt::format("refusing to open {}: {}", target, error_text(error, "not a file URL")));
  // What lies behind another host's file URL cannot be checked here.
  if (host && *host && std::string_view(host) != "localhost")
    return std::unexpected(fmt::format("refusing to open {}: not a local file URL", target));
  return std::string(local);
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

std::expected<void, std::string> check_open_target(std::string_view target,
                                                   const std::vector<std::string>& app_schemes) {
  if (target.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("refusing to open a target that contains a NUL byte"));
  if (!target.empty() && (static_cast<unsigned char>(target[0]) <= ' ' || target[0] == '\x7f'))
    return refuse(target, "a target may not begin with white space or a control character");
  if (target.starts_with('-')) return refuse(target, "a target may not begin with \"-\"");
  const std::string text(target);
  const auto scheme = uri_scheme(target);
  if (!scheme) return check_local(text, target);

  // A launcher opens an existing file of that name before it reads the text as a URI.
  if (exists_as_path(text))
    if (auto r = check_local(text, target); !r) return r;
  const bool ordinary = std::ranges::find(kOrdinarySchemes, *scheme) != std::end(kOrdinarySchemes);
  const bool own = std::ranges::find(app_schemes, *scheme) != app_schemes.end();
  if (!ordinary && !own) return refuse(target, fmt::format("links of the \"{}\" scheme are not opened", *scheme));
  if (*scheme != "file") return {};
  auto path = file_url_path(text, target);
  if (!path) return std::unexpected(path.error());
  return check_local(*path, target);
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
  if (auto ok = check_open_target(target, options.app_schemes); !ok) return ok;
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

    g_autoptr(GSubprocessLauncher) spawner = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    if (!options.env.empty()) g_subprocess_launcher_set_environ(spawner, envp.data());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) process = g_subprocess_launcher_spawnv(spawner, argv.data(), &error);
    if (!process) {
      last_error = fmt::format("{}: {}", launcher.name, error_text(error, "cannot be started"));
      continue;
    }
    if (!g_subprocess_wait(process, nullptr, &error))
      return std::unexpected(fmt::format("{}: {}", launcher.name, error_text(error, "wait failed")));
    if (!g_subprocess_get_successful(process)) return std::unexpected(describe_exit(launcher.name, process));
    return {};
  }
  return std::unexpected(last_error);
}

}  // namespace platform
