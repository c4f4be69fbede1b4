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

bool is_valid_utf8(std::string_view bytes) {
  return g_utf8_validate_len(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace platform
