#pragma once
// The compiled-in application configuration: identity, the declared main window, the per-window
// grants, the executables installed beside the program, URL schemes and the update settings.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_names.hpp"

namespace vask::manifest {

inline constexpr std::string_view kProductName = "Vask";
inline constexpr std::string_view kVersion = "1.0.25";
inline constexpr std::string_view kIdentifier = "com.tond.desktop";
inline constexpr std::string_view kDiagnosticIdentifier = "com.tond.desktop.diagnosticunsigned";
inline constexpr std::string_view kDescription = "Vask desktop shell";

// What pages and the desktop call the application: the app origin, the script API the pages find,
// the window events, the program's name in its log lines.
inline platform::AppNames app_names() {
  return platform::AppNames{
      .app_scheme = "vask-ui",
      .app_host = "localhost",
      .asset_resource_prefix = "/vask-ui",
      .message_handler = "vask",
      .script_global = "__VASK_SHELL__",
      .event_global = "__VASK_SHELL_EVENT__",
      .window_event_prefix = "vask-window:",
      .drag_region_attribute = "data-vask-drag-region",
      .program_name = "vask-desktop",
  };
}

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path inside the asset set
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorations = true;
  bool file_drop = true;
  std::array<uint8_t, 4> background{255, 255, 255, 255};
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);
// Semantic-version precedence: negative, zero or positive as `a` is lower, equal or higher.
int compare_semver(const SemVer& a, const SemVer& b);

// A grant: a component operation and the window-label patterns allowed to call it.
struct Grant {
  std::string component;
  std::string operation;
  std::vector<std::string> windows;  // "main" exactly, or a glob ending in '*'
};

struct UpdateSettings {
  std::string endpoint;    // with {{current_version}}, {{target}} and {{arch}} placeholders
  std::string public_key;  // base64 of a minisign public-key file
  std::string windows_install_mode = "passive";
};

struct ApplicationContext {
  std::string product_name;
  platform::AppNames names;
  SemVer version;
  std::string version_text;
  std::string identifier;
  std::string description;
  WindowConfig main_window;
  std::vector<Grant> grants;
  std::vector<std::string> external_bins;  // "sidecars/<name>", installed under the base name
  std::vector<std::string> url_schemes;
  UpdateSettings update;
};

// Builds and checks the configuration; fails on a malformed version, URL or window pattern.
std::expected<ApplicationContext, std::string> build_application_context();

// Whether the window with `label` may call `component`'s `operation`.
bool grant_allows(const std::vector<Grant>& grants, std::string_view component, std::string_view operation,
                  std::string_view label);

// Window operations (snake case) granted to `label`, each named once.
std::vector<std::string> granted_window_operations(const std::vector<Grant>& grants, std::string_view label);

// Whether a window label matches a grant pattern ("main" exactly, "popout:*" by prefix).
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace vask::manifest
