#pragma once
// Which backend the shell runs against, and the one rule of precedence for every configured
// address and version: environment variable, then build-time value, then the environment's default.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace vask {

struct DesktopRuntimeState;

// Error codes of DesktopEnvironment::friends_realm.
inline constexpr std::string_view kRealmNotConfiguredOrInvalid = "friend_realm_not_configured_or_invalid";
inline constexpr std::string_view kRealmLocalServicesRequired = "friend_realm_local_services_required";
inline constexpr std::string_view kRealmConfigurationConflict = "friend_realm_configuration_conflict";

class DesktopEnvironment {
 public:
  enum Value : uint8_t { Dev = 0, Beta = 1, Stable = 2 };

  constexpr DesktopEnvironment(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // "dev", "beta" or "stable": what the setup hook stores and the interface is told.
  std::string_view name() const;
  // "Development", "Beta" or "Stable".
  std::string_view label() const;

  // Trimmed, any letter case: dev/local/development, prod/stable/production, anything else beta.
  static DesktopEnvironment from_value(std::string_view value);
  // VASK_DESKTOP_ENV; stable when it is unset or not text.
  static DesktopEnvironment from_env(const platform::EnvSnapshot& env);
  // The name stored in the state at setup, else from_env.
  static DesktopEnvironment from_state_or_env(DesktopRuntimeState& state, const platform::EnvSnapshot& env);

  // The variable `key` when it is set and not blank (returned untrimmed), else a non-blank
  // build-time value (untrimmed), else `fallback`.
  static std::string configured_url(const platform::EnvSnapshot& env, std::string_view key,
                                    std::optional<std::string_view> build_value, std::string_view fallback);

  // The configured values of this environment.
  std::string account_base_url(const platform::EnvSnapshot& env) const;
  std::string server_base_url(const platform::EnvSnapshot& env) const;
  std::string marketplace_url(const platform::EnvSnapshot& env) const;
  std::string registry_url(const platform::EnvSnapshot& env) const;
  std::string app_version(const platform::EnvSnapshot& env) const;

  // The compiled-in profile of this environment (a JSON document).
  std::string_view profile() const;

  // The messaging realm the daemon is started with, checked against the overrides; or one of the
  // three error codes above.
  std::expected<std::string, std::string> friends_realm(const platform::EnvSnapshot& env) const;

 private:
  Value value_;
};

// 1 to 64 bytes of lower-case ASCII letters, digits and '-', not beginning with '-'.
bool is_valid_friends_realm(std::string_view realm);

}  // namespace vask
