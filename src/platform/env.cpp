#include "platform/env.hpp"

#include <glib.h>

#include <memory>

extern char** environ;

namespace platform {

EnvSnapshot EnvSnapshot::from_process() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return EnvSnapshot(std::move(vars));
}

std::optional<std::string> EnvSnapshot::raw(std::string_view key) const {
  auto it = vars_.find(key);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> EnvSnapshot::text(std::string_view key) const {
  auto value = raw(key);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

EnvSnapshot EnvSnapshot::with(std::string key, std::optional<std::string> value) const {
  EnvSnapshot copy = *this;
  if (value)
    copy.vars_.insert_or_assign(std::move(key), std::move(*value));
  else if (auto it = copy.vars_.find(key); it != copy.vars_.end())
    copy.vars_.erase(it);
  return copy;
}

std::vector<std::string> EnvSnapshot::to_envp() const {
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
  return out;
}

namespace {
std::shared_ptr<const EnvSnapshot>& current() {
  static std::shared_ptr<const EnvSnapshot> env = std::make_shared<EnvSnapshot>(EnvSnapshot::from_process());
  return env;
}
}  // namespace

const EnvSnapshot& process_env() { return *current(); }
void set_process_env(EnvSnapshot env) { current() = std::make_shared<const EnvSnapshot>(std::move(env)); }

namespace {
// GLib's validator stops at NUL bytes; NUL is valid UTF-8 text, so validation goes on past it.
// Gives the offset of the first invalid sequence, or the size when there is none.
size_t first_invalid(std::string_view bytes, size_t from) {
  while (from < bytes.size()) {
    const gchar* end = nullptr;
    g_utf8_validate_len(bytes.data() + from, bytes.size() - from, &end);
    size_t stop = static_cast<size_t>(end - bytes.data());
    if (stop == bytes.size() || bytes[stop] != '\0') return stop;
    from = stop + 1;
  }
  return bytes.size();
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) { return first_invalid(bytes, 0) == bytes.size(); }

// Each maximal ill-formed subpart becomes one U+FFFD (the Unicode practice): a lead byte with as
// many of its continuation bytes as fit, up to the first byte that cannot continue the sequence.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    int trailing = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF)
      trailing = 1;
    else if (lead == 0xE0)
      trailing = 2, low = 0xA0;
    else if (lead == 0xED)
      trailing = 2, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
      trailing = 2;
    else if (lead == 0xF0)
      trailing = 3, low = 0x90;
    else if (lead == 0xF4)
      trailing = 3, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
      trailing = 3;
    size_t next = i + 1;
    int seen = 0;
    for (; seen < trailing && next < bytes.size(); ++seen, ++next) {
      auto b = static_cast<unsigned char>(bytes[next]);
      if (b < (seen == 0 ? low : 0x80) || b > (seen == 0 ? high : 0xBF)) break;
    }
    if (trailing > 0 && seen == trailing)
      out.append(bytes.substr(i, next - i));
    else
      out.append("\xEF\xBF\xBD");
    i = next;
  }
  return out;
}

}  // namespace platform
