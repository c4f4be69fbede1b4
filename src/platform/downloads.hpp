#pragma once
// Where a page's downloads are saved: the user's download folder (the home folder when none is
// configured), under a plain file name, never over an existing file. WebKit replaces an existing
// file of the suggested name even with allow-overwrite off, so each download first reserves the
// first free numbered name by creating it exclusively, and WebKit then writes over that reservation
// only.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

// The suggested name reduced to one file name: what follows the last path separator, without
// control characters, never empty, "." or "..", and short enough for the file system.
std::string plain_download_name(std::string_view suggested);

// The name's `n`-th alternative: "report.html", "report (1).html", "report (2).html"...
std::string numbered_download_name(std::string_view name, int n);

// Creates the first free numbered form of the suggested name in `folder` (empty) and returns its path.
std::expected<std::filesystem::path, std::string> reserve_download_path(const std::filesystem::path& folder,
                                                                        std::string_view suggested);

// The user's download folder, or the home folder when none is configured.
std::filesystem::path download_folder();

// Saves every download of the context's web views by the rules above.
void guard_downloads(WebKitWebContext* context);

}  // namespace platform
