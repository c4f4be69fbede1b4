#pragma once
// Our release formats: the answer of the release endpoint, the signed trusted comment that binds
// a package to its version and target, the publication time as the interface shows it, and the
// file list that marks a folder as an installation made from a package.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_manifest.hpp"

namespace vask {

// Written at the top of every package; names every entry of it.
inline constexpr std::string_view kPackageFileList = "vask-package-files";
inline constexpr std::string_view kPackageExecutable = "vask-desktop";
// The release document is small; anything beyond this is not one.
inline constexpr uint64_t kMaxReleaseDocumentBytes = 256 * 1024;

struct DesktopUpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> body;
  std::optional<std::string> date;
  std::string target;
  std::string download_url;
};
nlohmann::ordered_json to_json(const DesktopUpdateInfo& info);

struct OfferedRelease {
  DesktopUpdateInfo info;
  std::string signature_file;  // the decoded minisign signature file
};

// "linux" and the processor architecture, e.g. "linux-x86_64".
std::string_view update_os();
std::string_view update_arch();
std::string update_target();

// The endpoint template with its placeholders filled.
std::string release_check_url(std::string_view endpoint_template, std::string_view current_version);

// Whether `url` may be fetched: https, or http to a loopback host when `allow_loopback_http`.
bool release_url_allowed(std::string_view url, bool allow_loopback_http);

// The endpoint's answer: nothing when no newer release is offered for our target, else the offer.
std::expected<std::optional<OfferedRelease>, std::string> parse_release_answer(unsigned status, std::string_view body,
                                                                               const manifest::SemVer& current,
                                                                               std::string_view current_text,
                                                                               bool allow_loopback_http);

// An RFC 3339 time as "2025-06-01 9:05:00.5 +08:00:00"; nothing when it does not parse.
std::optional<std::string> format_release_date(std::string_view rfc3339);

// The trusted comment a release is signed with.
std::string release_trusted_comment(std::string_view version, std::string_view target);
std::expected<void, std::string> check_trusted_comment(std::string_view comment, std::string_view version,
                                                       std::string_view target);

// Only a folder unpacked from one of our packages may be replaced by the next.
std::expected<void, std::string> check_package_installation(const std::filesystem::path& dir);

}  // namespace vask
