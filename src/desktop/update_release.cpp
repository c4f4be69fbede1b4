/*
 * Turns the release endpoint's answer into an offer to install, an empty result or an error text,
 * without doing any network access itself. The query URL is filled from a template; the reply's
 * status and body then go through parse_release_answer, which checks the document, picks the
 * package entry for the running target and compares versions. The signature is only decoded there,
 * not verified, and the trusted-comment and folder checks are separate steps it does not call. No
 * function keeps state between calls.
 */
#include "desktop/update_release.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <charconv>

#include "desktop/base64.hpp"

namespace vask {
namespace {

using json = nlohmann::json;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Succeeds only when the number fills exactly `digits` characters: "9:" read as two stops early
// and fails. `text` advances on success alone.
bool read_number(std::string_view& text, size_t digits, int& out) {
  if (text.size() < digits) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + digits, out);
  if (ec != std::errc{} || ptr != text.data() + digits) return false;
  text.remove_prefix(digits);
  return true;
}

// Consumes one character if it is among `chars`; otherwise leaves `text` as it was, which lets
// callers test for optional parts.
bool take(std::string_view& text, std::string_view chars) {
  if (text.empty() || chars.find(text.front()) == std::string_view::npos) return false;
  text.remove_prefix(1);
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// An empty string counts as missing, so callers never receive a blank version, URL or signature.
std::expected<std::string, std::string> text_field(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::unexpected(fmt::format("release document has no \"{}\"", key));
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json to_json(const DesktopUpdateInfo& info) {
  nlohmann::ordered_json out;
  out["version"] = info.version;
  out["currentVersion"] = info.current_version;
  // An absent body or date is written as null rather than left out, so both keys are present in
  // the output.
  out["body"] = info.body ? nlohmann::ordered_json(*info.body) : nlohmann::ordered_json(nullptr);
  out["date"] = info.date ? nlohmann::ordered_json(*info.date) : nlohmann::ordered_json(nullptr);
  out["target"] = info.target;
  out["downloadUrl"] = info.download_url;
  return out;
}

std::string_view update_os() { return "linux"; }

std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "self-update knows packages for x86_64 and aarch64 only"
#endif
}

std::string update_target() { return std::string(update_os()) + "-" + std::string(update_arch()); }

// {{target}} receives the system name alone ("linux"), not the joined "linux-x86_64" that keys the
// document's targets.
std::string release_check_url(std::string_view endpoint_template, std::string_view current_version) {
  std::string url(endpoint_template);
  replace_all(url, "{{current_version}}", current_version);
  replace_all(url, "{{target}}", update_os());
  replace_all(url, "{{arch}}", update_arch());
  return url;
}

bool release_url_allowed(std::string_view url, bool allow_loopback_http) {
  if (url.starts_with("https://")) return url.size() > 8;
  if (!allow_loopback_http) return false;
  for (std::string_view host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://[::1]:", "http://[::1]/",
                                "http://localhost:", "http://localhost/"})
    if (url.starts_with(host)) return true;
  return false;
}

std::expected<std::optional<OfferedRelease>, std::string> parse_release_answer(unsigned status, std::string_view body,
                                                                               const manifest::SemVer& current,
                                                                               std::string_view current_text,
                                                                               bool allow_loopback_http) {
  // 204 is the endpoint's way to say there is no update, so it is a success with no offer; other
  // statuses except 200 are errors.
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected(fmt::format("release endpoint answered HTTP {}", status));
  if (body.size() > kMaxReleaseDocumentBytes) return std::unexpected(std::string("release document is too large"));
  // With exceptions switched off, malformed JSON yields a discarded value, which the next test
  // turns into an error.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return std::unexpected(std::string("release document is not a JSON object"));

  auto version = text_field(doc, "version");
  if (!version) return std::unexpected(version.error());
  auto offered = manifest::parse_semver(*version);
  if (!offered) return std::unexpected("release document: " + offered.error());
  const std::string target = update_target();
  auto targets = doc.find("targets");
  if (targets == doc.end() || !targets->is_object() || !targets->contains(target) || !(*targets)[target].is_object())
    return std::unexpected("release document offers no package for " + target);
  const json& entry = (*targets)[target];
  auto url = text_field(entry, "url");
  if (!url) return std::unexpected(url.error());
  if (!release_url_allowed(*url, allow_loopback_http))
    return std::unexpected("release package URL is not https: " + *url);
  auto signature = text_field(entry, "signature");
  if (!signature) return std::unexpected(signature.error());
  auto signature_file = base64_decode_strict(*signature);
  if (!signature_file) return std::unexpected("release signature is not valid base64: " + signature_file.error());

  // Compared only after the package entry has been checked, so a broken document is reported even
  // when its version is not newer. An equal version gives no offer: 1.2.0 against 1.2.0 compares
  // as 0.
  if (manifest::compare_semver(*offered, current) <= 0) return std::nullopt;

  OfferedRelease release;
  release.info.version = *version;
  release.info.current_version = std::string(current_text);
  if (auto it = doc.find("body"); it != doc.end() && it->is_string()) release.info.body = it->get<std::string>();
  // The date is only for display: one that does not parse leaves the field empty and the offer
  // still stands.
  if (auto it = doc.find("date"); it != doc.end() && it->is_string())
    release.info.date = format_release_date(it->get_ref<const std::string&>());
  release.info.target = target;
  release.info.download_url = *url;
  release.signature_file = std::move(*signature_file);
  return release;
}

// Rearranges the parts without converting time zones: "2025-06-01T09:05:00.500Z" becomes
// "2025-06-01 9:05:00.5 +00:00:00". The hour loses its leading zero, and the offset gains a
// seconds part.
std::optional<std::string> format_release_date(std::string_view text) {
  int year, month, day, hour, minute, second, off_h = 0, off_m = 0;
  char sign = '+';
  std::string fraction;
  if (!read_number(text, 4, year) || !take(text, "-") || !read_number(text, 2, month) || !take(text, "-") ||
      !read_number(text, 2, day) || !take(text, "Tt ") || !read_number(text, 2, hour) || !take(text, ":") ||
      !read_number(text, 2, minute) || !take(text, ":") || !read_number(text, 2, second))
    return std::nullopt;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      fraction.push_back(text.front());
      text.remove_prefix(1);
    }
    // A dot needs one to nine digits after it.
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
  }
  // For Z the offset keeps its initial values, which print as +00:00:00.
  if (take(text, "Zz")) {
    // UTC
  } else {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    sign = text.front();
    text.remove_prefix(1);
    if (!read_number(text, 2, off_h) || !take(text, ":") || !read_number(text, 2, off_m)) return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leftover text is rejected too. The month range is tested before kDays is indexed, since month
  // - 1 would otherwise run outside the table; February allows 29 days in 2024 but 28 in 2025.
  if (!text.empty() || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0) || hour > 23 || minute > 59 || second > 59 ||
      off_h > 23 || off_m > 59)
    return std::nullopt;
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // A time without a fraction still prints one, as ".0".
  if (fraction.empty()) fraction = "0";
  return fmt::format("{:04}-{:02}-{:02} {}:{:02}:{:02}.{} {}{:02}:{:02}:00", year, month, day, hour, minute, second,
                     fraction, sign, off_h, off_m);
}

std::string release_trusted_comment(std::string_view version, std::string_view target) {
  return fmt::format("vask-desktop {} {}", version, target);
}

std::expected<void, std::string> check_trusted_comment(std::string_view comment, std::string_view version,
                                                       std::string_view target) {
  // The whole comment must match exactly, for example "vask-desktop 1.2.0 linux-x86_64", so a
  // signature made for another version or architecture fails here.
  if (comment != release_trusted_comment(version, target))
    return std::unexpected(fmt::format("signature is for another release: trusted comment \"{}\"", comment));
  return {};
}

std::expected<void, std::string> check_package_installation(const std::filesystem::path& dir) {
  struct stat st {};
  const auto list = dir / kPackageFileList;
  // lstat does not follow links, so a symbolic link under this name is not accepted as the list.
  // Any lstat failure gives the same error.
  if (::lstat(list.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(
        fmt::format("{} was not installed from an update package (it has no {})", dir.string(), kPackageFileList));
  return {};
}

}  // namespace vask
