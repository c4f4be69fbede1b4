/*
 * Tracks links whose scheme belongs to the application and registers the executable as their
 * handler on the desktop. Start arguments fill the current links in initialize; later,
 * handle_forwarded_args replaces them with a single new link and passes it to the listeners. One
 * mutex guards the links and the listeners, while the schemes stay as constructed and are read
 * without it. Registration is separate: it writes a desktop entry, loads it back through GIO and
 * makes it the default for each scheme.
 */
#include "platform/deep_links.hpp"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/application.hpp"
#include "platform/glib_error.hpp"
#include "platform/paths.hpp"

namespace platform {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A missing or unreadable file compares unequal to any text, even an empty one, so it is written.
// The new text goes to a sibling ".tmp" file and is renamed over the target, so a reader meets the
// old entry or the new one and not a half-written one.
std::expected<void, std::string> write_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (read_file(path) == text) return {};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto tmp = path;
  tmp += ".tmp";
  {
    // The enclosing scope closes the stream, which flushes its buffer, before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return std::unexpected("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// One Exec argument in double quotes: '"', '`', '$' and the backslash take a backslash inside the
// quotes and '%' is doubled so it is not read as a field code. The key file's own string escaping (of the
// backslashes just added, among others) is applied on top by GKeyFile.
std::string quote_exec_argument(const std::string& arg) {
  // For example, /opt/a$b c becomes "/opt/a\$b c", with the quotes included.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::expected<void, std::string> DeepLinks::initialize(App& app) {
  std::lock_guard lock(mutex_);
  const auto& args = app.config().args;
  // Index 0 is the program name. Links are accepted at any position and in any number here, unlike
  // in announces, and other arguments are skipped.
  for (size_t i = 1; i < args.size(); ++i)
    if (is_our_link(args[i])) current_.push_back(args[i]);
  return {};
}

// Text without a scheme, such as a plain file path, is rejected first, then anything GLib cannot
// parse as a URI. The scheme is compared without its colon, so schemes_ must hold "abc" and not
// "abc:". Takes no lock, which lets initialize call it while holding the mutex.
bool DeepLinks::is_our_link(const std::string& text) const {
  g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
  if (!scheme) return false;
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  return std::ranges::find(schemes_, std::string_view(scheme)) != schemes_.end();
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  if (current_.empty()) return std::nullopt;
  return current_;
}

void DeepLinks::on_open_url(std::function<void(const nlohmann::ordered_json&)> listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void DeepLinks::announce(const std::vector<std::string>& urls) {
  std::vector<std::function<void(const nlohmann::ordered_json&)>> listeners;
  {
    // The listeners are copied and called after the lock is dropped, so one of them may call
    // current() or on_open_url() without deadlocking on this non-recursive mutex. A listener added
    // meanwhile misses this announcement.
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  nlohmann::ordered_json payload = urls;
  for (auto& l : listeners) l(payload);
}

bool DeepLinks::announces(const std::vector<std::string>& args) const {
  return args.size() == 2 && is_our_link(args[1]);
}

void DeepLinks::handle_forwarded_args(const std::vector<std::string>& args) {
  if (!announces(args)) return;
  {
    std::lock_guard lock(mutex_);
    // Stored before the announcement, so a listener that asks for current() gets the new link. The
    // lock ends with this block because announce takes it again.
    current_ = {args[1]};
  }
  announce({args[1]});
}

std::string desktop_handler_entry(const std::string& product_name, const std::string& exe,
                                  const std::vector<std::string>& schemes) {
  std::string mime;
  // Each type ends with a semicolon, the list separator: schemes a and b give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  g_autoptr(GKeyFile) entry = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_NAME, product_name.c_str());
  // The field code stays outside the quotes, where the desktop replaces it with one URL as its own
  // argument. That yields the program name plus one link, the shape announces() requires.
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_EXEC, (quote_exec_argument(exe) + " %u").c_str());
  g_key_file_set_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  // Keeps the entry out of application menus while it can still handle links.
  g_key_file_set_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime.c_str());
  gsize length = 0;
  g_autofree gchar* data = g_key_file_to_data(entry, &length, nullptr);
  return std::string(data, length);
}

std::expected<void, std::string> DeepLinks::register_schemes(const std::string& identifier,
                                                             const std::string& product_name) {
  auto exe = current_exe();
  if (!exe) return std::unexpected(std::string("the executable's path is unknown"));
  // The user's applications folder as GIO sees it, so GIO finds the entry by its id.
  auto entry_path = std::filesystem::path(g_get_user_data_dir()) / "applications" / (identifier + "-handler.desktop");
  if (auto r = write_if_changed(entry_path, desktop_handler_entry(product_name, exe->string(), schemes_)); !r) return r;
  g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(entry_path.c_str());
  if (!info) return std::unexpected("GIO cannot read the handler entry " + entry_path.string());
  // Stops at the first scheme that fails; those registered before it stay registered.
  for (const auto& scheme : schemes_) {
    g_autoptr(GError) error = nullptr;
    std::string type = "x-scheme-handler/" + scheme;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error))
      return std::unexpected(fmt::format("{}: {}", type, error_text(error, "not registered")));
  }
  return {};
}

}  // namespace platform
