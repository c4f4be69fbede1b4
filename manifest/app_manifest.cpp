/*
 * Builds the application's configuration from compiled-in constants and answers questions about
 * it: which window may call which operation, and which of two versions is newer.
 * build_application_context fills the fields in order and returns an error at the first value that
 * fails its check. The caller keeps the grants and passes them back to the lookup functions, which
 * share one label-matching rule. Apart from constants no state is shared, so the lookups need no
 * particular order of calls.
 */
#include "app_manifest.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace vask::manifest {
namespace {

const std::vector<std::string> kBothWindows{"main", "popout:*"};

// Pushes one Grant per operation, each with its own copy of the window patterns.
void add(std::vector<Grant>& grants, std::string_view component, std::initializer_list<std::string_view> ops,
         const std::vector<std::string>& windows = kBothWindows) {
  for (auto op : ops) grants.push_back(Grant{std::string(component), std::string(op), windows});
}

// Rows only ever allow; none takes back what another gives. A repeated row changes nothing,
// because one fitting row is enough for a lookup and the per-window list drops duplicates.
std::vector<Grant> grant_table() {
  std::vector<Grant> g;
  add(g, "app",
      {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"});
  add(g, "event", {"emit", "emit_to", "listen", "unlisten"});
  add(g, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add(g, "menu",
      {"append",
       "create_default",
       "get",
       "insert",
       "is_checked",
       "is_enabled",
       "items",
       "new",
       "popup",
       "prepend",
       "remove",
       "remove_at",
       "set_accelerator",
       "set_as_app_menu",
       "set_as_help_menu_for_nsapp",
       "set_as_window_menu",
       "set_as_windows_menu_for_nsapp",
       "set_checked",
       "set_enabled",
       "set_icon",
       "set_text",
       "text"});
  add(g, "notification",
      {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
       "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
       "register_listener", "remove_active", "request_permission", "show"});
  add(g, "path",
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add(g, "resources", {"close"});
  add(g, "tray",
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  add(g, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  // The default read-only window set, then the explicit additions (three of which repeat it).
  add(g, "window",
      {"available_monitors",
       "current_monitor",
       "cursor_position",
       "get_all_windows",
       "inner_position",
       "inner_size",
       "is_always_on_top",
       "is_closable",
       "is_decorated",
       "is_enabled",
       "is_focused",
       "is_fullscreen",
       "is_maximizable",
       "is_maximized",
       "is_minimizable",
       "is_minimized",
       "is_resizable",
       "is_visible",
       "monitor_from_point",
       "outer_position",
       "outer_size",
       "primary_monitor",
       "scale_factor",
       "theme",
       "title"});
  add(g, "window",
      {"close", "minimize", "set_fullscreen", "start_dragging", "toggle_maximize", "internal_toggle_maximize",
       "outer_position", "outer_size", "scale_factor"});
  // A separate row because the patterns differ: "popout:1" may call set_position, while "main" is
  // refused.
  add(g, "window", {"set_position", "unminimize", "set_focus"}, {"popout:*"});
  return g;
}

// A star may stand only at the end, the one place label_matches treats it as a wildcard.
// "popout:*" has it at index 7 of 8 characters and passes; "pop*out" has it at 3 of 7 and fails,
// as does "a**", whose first star is not last.
bool valid_pattern(std::string_view p) {
  if (p.empty()) return false;
  auto star = p.find('*');
  return star == std::string_view::npos || star == p.size() - 1;
}

bool valid_endpoint(std::string_view url) {
  return url.starts_with("https://") && url.size() > 8 && url.find(' ') == std::string_view::npos;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The first dash splits and later ones stay in the pre-release: "1.2.3-rc-1" gives "1.2.3" and
  // "rc-1". Nothing after the dash is an error, because an empty pre means a release.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::unexpected("empty pre-release in version \"" + std::string(text) + "\"");
  }
  uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    std::string_view num = i < 2 ? core.substr(0, dot) : core;
    if ((i < 2 && dot == std::string_view::npos) || num.empty() || (num.size() > 1 && num[0] == '0'))
      return std::unexpected("malformed version \"" + std::string(text) + "\"");
    // For an unsigned target from_chars takes no sign or leading space and reports overflow
    // through ec. The pointer test catches trailing characters, such as the "+7" in "1.0.25+7".
    auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), *parts[i]);
    if (ec != std::errc{} || ptr != num.data() + num.size())
      return std::unexpected("malformed version \"" + std::string(text) + "\"");
    if (i < 2) core.remove_prefix(dot + 1);
  }
  return v;
}

namespace {

bool all_digits(std::string_view s) {
  // The empty test is needed because all_of is true for an empty range.
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Pre-release identifiers compare one by one: numbers numerically and below words, words by
// their bytes, and a shorter list that is a prefix of the other comes first.
int compare_prerelease(std::string_view a, std::string_view b) {
  while (true) {
    auto da = a.find('.'), db = b.find('.');
    auto ia = a.substr(0, da), ib = b.substr(0, db);
    const bool na = all_digits(ia), nb = all_digits(ib);
    int c = 0;
    // Without leading zeros the longer digit string is the larger number, so length decides first
    // and no conversion can overflow: "rc.2" against "rc.10" compares lengths 1 and 2 and gives
    // -1.
    if (na && nb)
      c = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    else if (na != nb)
      c = na ? -1 : 1;
    else
      c = ia.compare(ib);
    if (c != 0) return c < 0 ? -1 : 1;
    // The identifiers so far are equal here. If both lists end the result is 0; if one ends it is
    // lower, so "rc" comes before "rc.1".
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : (da == std::string_view::npos ? -1 : 1);
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

}  // namespace

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // An empty pre marks a release, which ranks above a pre-release of the same numbers: 1.0.0
  // against 1.0.0-rc gives 1.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  return compare_prerelease(a.pre, b.pre);
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // The star may match nothing, so "popout:*" also accepts "popout:".
  if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == label;
}

bool grant_allows(const std::vector<Grant>& grants, std::string_view component, std::string_view operation,
                  std::string_view label) {
  return std::ranges::any_of(grants, [&](const Grant& g) {
    return g.component == component && g.operation == operation &&
           std::ranges::any_of(g.windows, [&](const std::string& p) { return label_matches(p, label); });
  });
}

std::vector<std::string> granted_window_operations(const std::vector<Grant>& grants, std::string_view label) {
  std::vector<std::string> ops;
  for (const auto& g : grants) {
    if (g.component != "window") continue;
    if (!std::ranges::any_of(g.windows, [&](const std::string& p) { return label_matches(p, label); })) continue;
    if (std::ranges::find(ops, g.operation) == ops.end()) ops.push_back(g.operation);
  }
  return ops;
}

std::expected<ApplicationContext, std::string> build_application_context() {
  ApplicationContext ctx;
  ctx.product_name = std::string(kProductName);
  ctx.names = app_names();
  ctx.version_text = std::string(kVersion);
  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(version.error());
  ctx.version = *version;
  ctx.identifier = std::string(kIdentifier);
  ctx.description = std::string(kDescription);
  ctx.main_window = WindowConfig{
      .label = "main",
      .title = "Vask",
      .page = "index.html",
      .width = 1440,
      .height = 900,
      .min_width = 960,
      .min_height = 640,
      .decorations = false,
      .file_drop = false,
      .background = {5, 5, 8, 255},
  };
  ctx.grants = grant_table();
  // Checked here because label_matches reports no error: it would compare a star in the middle as
  // plain text, and the grant would not cover the windows it was written for.
  for (const auto& g : ctx.grants)
    for (const auto& w : g.windows)
      if (!valid_pattern(w)) return std::unexpected("malformed window pattern \"" + w + "\"");
  ctx.external_bins = {"sidecars/vask-engine", "sidecars/vask-daemon", "sidecars/vask", "sidecars/rud",
                       "sidecars/oauth-worker"};
  ctx.url_schemes = {"vask", "tond"};
  ctx.update.endpoint = std::string(VASK_UPDATE_ENDPOINT_HOST) +
                        "/desktop/update/vask-shell?channel=stable&version={{current_version}}"
                        "&platform={{target}}&arch={{arch}}";
  if (!valid_endpoint(ctx.update.endpoint))
    return std::unexpected("malformed update endpoint \"" + ctx.update.endpoint + "\"");
  ctx.update.public_key = VASK_UPDATE_PUBKEY;
  return ctx;
}

}  // namespace vask::manifest
