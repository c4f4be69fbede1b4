#include "platform/downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Linux refuses names longer than this many bytes.
constexpr std::size_t kNameBytes = 255;
// Past this many taken names something else is wrong; the download fails instead of looping on.
constexpr int kMaxNumber = 9999;
constexpr std::string_view kFallbackName = "download";

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// The extension starts at the last dot that is not the name's first character.
std::size_t extension_at(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// `stem` + `suffix` + `extension` within the byte limit, the stem giving way first.
std::string fitted(std::string_view stem, std::string_view suffix, std::string_view extension) {
  if (extension.size() + suffix.size() >= kNameBytes) extension = {};
  auto room = kNameBytes - extension.size() - suffix.size();
  std::string out(cut_utf8(stem, room));
  out.append(suffix).append(extension);
  return out;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto path = reserve_download_path(download_folder(), suggested ? suggested : "");
  if (!path) {
    g_warning("download refused: %s", path.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  // The reservation is ours to replace; nothing else may be.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path->c_str());
  // A download that fails leaves no empty reservation behind.
  g_object_set_data_full(G_OBJECT(download), "vask-reserved-path", g_strdup(path->c_str()), g_free);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                     auto* reserved = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "vask-reserved-path"));
                     GStatBuf info;
                     if (reserved && g_stat(reserved, &info) == 0 && info.st_size == 0) g_unlink(reserved);
                   }),
                   nullptr);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

std::string plain_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") return std::string(kFallbackName);
  std::string_view view = name;
  auto at = extension_at(view);
  return fitted(view.substr(0, at), "", view.substr(at));
}

std::string numbered_download_name(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  auto at = extension_at(name);
  return fitted(name.substr(0, at), " (" + std::to_string(n) + ")", name.substr(at));
}

std::expected<std::filesystem::path, std::string> reserve_download_path(const std::filesystem::path& folder,
                                                                        std::string_view suggested) {
  const std::string name = plain_download_name(suggested);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int n = 0; n <= kMaxNumber; ++n) {
    auto path = folder / numbered_download_name(name, n);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::unexpected("cannot create " + path.string() + ": " + std::strerror(errno));
  }
  return std::unexpected("every numbered name of " + name + " in " + folder.string() + " is taken");
}

std::filesystem::path download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path(g_get_home_dir());
}

void guard_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace platform
