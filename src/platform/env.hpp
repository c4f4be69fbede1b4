#pragma once
// One immutable snapshot of the process environment, taken at start. Code reads variables
// through it (never getenv), so tests inject their own and nothing races a setenv.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class EnvSnapshot {
 public:
  EnvSnapshot() = default;
  explicit EnvSnapshot(const std::map<std::string, std::string>& vars) : vars_(vars.begin(), vars.end()) {}

  // Reads `environ` once.
  static EnvSnapshot from_process();

  // The value when the variable is set and is valid UTF-8 text.
  std::optional<std::string> text(std::string_view key) const;
  // The raw bytes when the variable is set, whatever they are.
  std::optional<std::string> raw(std::string_view key) const;
  bool is_set(std::string_view key) const { return raw(key).has_value(); }

  // A copy with one variable set (or removed with nullopt); used to derive child environments.
  EnvSnapshot with(std::string key, std::optional<std::string> value) const;
  // "KEY=VALUE" entries, for spawning children with an explicit environment.
  std::vector<std::string> to_envp() const;
  const std::map<std::string, std::string, std::less<>>& vars() const { return vars_; }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

// The snapshot the running program uses. Set once in main before any thread starts;
// tests may replace it before they call code that reads it.
const EnvSnapshot& process_env();
void set_process_env(EnvSnapshot env);

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal ill-formed subpart, so the text can go into JSON.
std::string lossy_utf8(std::string_view bytes);

}  // namespace platform
