#include "platform/deep_links.hpp"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/application.hpp"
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

std::expected<void, std::string> write_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (read_file(path) == text) return {};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return std::unexpected("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// Desktop entries quote arguments with double quotes and escape \, ", ` and $.
std::string quote_exec(const std::string& exe) {
  std::string out = "\"";
  for (char c : exe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::expected<void, std::string> DeepLinks::initialize(App& app) {
  std::lock_guard lock(mutex_);
  const auto& args = app.config().args;
  for (size_t i = 1; i < args.size(); ++i)
    if (is_our_link(args[i])) current_.push_back(args[i]);
  return {};
}

bool DeepLinks::is_our_link(const std::string& text) const {
  char* scheme = g_uri_parse_scheme(text.c_str());
  if (!scheme) return false;
  std::string s(scheme);
  g_free(scheme);
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  for (const auto& ours : schemes_)
    if (s == ours) return true;
  return false;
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
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  nlohmann::ordered_json payload = urls;
  for (auto& l : listeners) l(payload);
}

void DeepLinks::handle_forwarded_args(const std::vector<std::string>& args) {
  if (args.size() != 2 || !is_our_link(args[1])) return;
  {
    std::lock_guard lock(mutex_);
    current_ = {args[1]};
  }
  announce({args[1]});
}

std::string desktop_handler_entry(const std::string& product_name, const std::string& exe,
                                  const std::vector<std::string>& schemes) {
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return "[Desktop Entry]\nType=Application\nName=" + product_name + "\nExec=" + quote_exec(exe) +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
}

std::string mimeapps_with_defaults(const std::string& existing, const std::string& desktop_file,
                                   const std::vector<std::string>& schemes) {
  std::istringstream in(existing);
  std::string line, out, section;
  bool wrote = false;
  auto ours = [&](const std::string& l) {
    for (const auto& s : schemes)
      if (l.starts_with("x-scheme-handler/" + s + "=")) return true;
    return false;
  };
  auto entries = [&] {
    std::string e;
    for (const auto& s : schemes) e += "x-scheme-handler/" + s + "=" + desktop_file + "\n";
    return e;
  };
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      section = line;
      out += line + "\n";
      if (section == "[Default Applications]") {
        out += entries();
        wrote = true;
      }
      continue;
    }
    if (section == "[Default Applications]" && ours(line)) continue;
    out += line + "\n";
  }
  if (!wrote) out += (out.empty() || out.ends_with("\n\n") ? "" : (out.empty() ? "" : "\n")) +
                     std::string("[Default Applications]\n") + entries();
  return out;
}

std::expected<void, std::string> DeepLinks::register_schemes(const std::string& identifier,
                                                             const std::string& product_name) {
  const auto& env = process_env();
  auto exe = current_exe();
  if (!exe) return std::unexpected(std::string("the executable's path is unknown"));
  auto home = env.text("HOME");
  auto data = env.text("XDG_DATA_HOME");
  auto config = env.text("XDG_CONFIG_HOME");
  std::filesystem::path data_dir = data && !data->empty() ? std::filesystem::path(*data)
                                   : home ? std::filesystem::path(*home) / ".local/share"
                                          : std::filesystem::path();
  std::filesystem::path config_dir = config && !config->empty() ? std::filesystem::path(*config)
                                     : home ? std::filesystem::path(*home) / ".config"
                                            : std::filesystem::path();
  if (data_dir.empty() || config_dir.empty()) return std::unexpected(std::string("no home folder"));
  std::string file = identifier + "-handler.desktop";
  if (auto r = write_if_changed(data_dir / "applications" / file, desktop_handler_entry(product_name, exe->string(), schemes_)); !r)
    return r;
  auto mimeapps = config_dir / "mimeapps.list";
  return write_if_changed(mimeapps, mimeapps_with_defaults(read_file(mimeapps).value_or(""), file, schemes_));
}

}  // namespace platform
