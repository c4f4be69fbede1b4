/*
 * Selects the backend environment and resolves its addresses, version and messaging realm. The
 * environment comes from the stored state or a variable, and its numeric value then picks the
 * default from a table row for each configured setting. Those settings share one lookup,
 * configured_url, so a change to the precedence there affects them all. The realm works
 * differently: the compiled-in profile fixes it, and overrides can only agree with it or cause an
 * error.
 */
#include "core/environment.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <array>

#include "core/runtime_state.hpp"
#include "core/text.hpp"

namespace vask {

namespace {

// Profiles compiled into the program. Only `friendsRealm` is read; the address defaults of the
// configured values are kept in the table below and hold the same addresses.
constexpr std::string_view kDevProfile =
    R"({"name":"dev","label":"Development","accountBaseUrl":"http://localhost:18080",)"
    R"("vaskServerBaseUrl":"http://localhost:8910","marketplaceUrl":"http://localhost:4546",)"
    R"("registryUrl":"http://localhost:4550","localServices":true,"platformConfig":"platform.local.json",)"
    R"("friendsRealm":"vask-dev"})";
// Literals and address macros are joined at compile time, so each macro must expand to a string
// literal. Its text enters the JSON unescaped: a quote inside an address would break the document,
// and friends_realm would then report kRealmNotConfiguredOrInvalid.
constexpr std::string_view kBetaProfile =
    R"({"name":"beta","label":"Beta","accountBaseUrl":")" VASK_TEST_ACCOUNT_URL
    R"(","vaskServerBaseUrl":")" VASK_TEST_SERVER_URL R"(","marketplaceUrl":")" VASK_TEST_MARKETPLACE_URL
    R"(","registryUrl":")" VASK_TEST_REGISTRY_URL
    R"(","localServices":false,"platformConfig":"platform.test.json","friendsRealm":"vask-test"})";
constexpr std::string_view kStableProfile =
    R"({"name":"stable","label":"Stable","accountBaseUrl":")" VASK_PROD_ACCOUNT_URL
    R"(","vaskServerBaseUrl":")" VASK_PROD_SERVER_URL R"(","marketplaceUrl":")" VASK_PROD_MARKETPLACE_URL
    R"(","registryUrl":")" VASK_PROD_REGISTRY_URL
    R"(","localServices":false,"platformConfig":"platform.prod.json","friendsRealm":"vask-prod"})";

struct ConfiguredValue {
  std::string_view key;
  std::string_view build_value;              // empty when the build leaves it unset
  // The order must follow the enum's numbers, Dev 0, Beta 1, Stable 2; swapping two entries would
  // point one environment at another's backend.
  std::array<std::string_view, 3> defaults;  // indexed by DesktopEnvironment
};

// The development ports of this row and the next are repeated in friends_realm; changing one only
// here would get the development realm refused.
constexpr ConfiguredValue kAccount{"VASK_DESKTOP_ACCOUNT_BASE_URL",
                                   VASK_BUILD_ACCOUNT_BASE_URL,
                                   {"http://localhost:18080", VASK_TEST_ACCOUNT_URL, VASK_PROD_ACCOUNT_URL}};
constexpr ConfiguredValue kServer{"VASK_DESKTOP_SERVER_BASE_URL",
                                  VASK_BUILD_SERVER_BASE_URL,
                                  {"http://localhost:8910", VASK_TEST_SERVER_URL, VASK_PROD_SERVER_URL}};
constexpr ConfiguredValue kMarketplace{"VASK_DESKTOP_MARKETPLACE_URL",
                                       VASK_BUILD_MARKETPLACE_URL,
                                       {"http://localhost:4546", VASK_TEST_MARKETPLACE_URL, VASK_PROD_MARKETPLACE_URL}};
// This variable's name has no DESKTOP part, unlike the other rows.
constexpr ConfiguredValue kRegistry{"VASK_REGISTRY_URL",
                                    VASK_BUILD_REGISTRY_URL,
                                    {"http://localhost:4550", VASK_TEST_REGISTRY_URL, VASK_PROD_REGISTRY_URL}};
// A version rather than an address, but it follows the same precedence; its default is the same in
// all three environments.
constexpr ConfiguredValue kAppVersion{"VASK_DESKTOP_APP_VERSION", VASK_BUILD_APP_VERSION, {"0.1.0", "0.1.0", "0.1.0"}};
constexpr std::string_view kBuildFriendsRealm = VASK_BUILD_FRIENDS_REALM;

std::string configured(const ConfiguredValue& value, DesktopEnvironment environment, const platform::EnvSnapshot& env) {
  return DesktopEnvironment::configured_url(env, value.key, value.build_value,
                                            value.defaults[static_cast<size_t>(environment)]);
}

// Exactly "http://{host}:{port}" with a loopback host name, after trailing slashes are dropped.
bool is_local_service_url(std::string_view url, uint16_t port) {
  while (url.ends_with('/')) url.remove_suffix(1);
  for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"})
    if (url == fmt::format("http://{}:{}", host, port)) return true;
  return false;
}

}  // namespace

std::string_view DesktopEnvironment::name() const {
  switch (value_) {
    case Dev:
      return "dev";
    case Beta:
      return "beta";
    case Stable:
      return "stable";
  }
  // Reached only when value_ holds none of the three enumerators; beta matches the fallback of
  // from_value.
  return "beta";
}

std::string_view DesktopEnvironment::label() const {
  switch (value_) {
    case Dev:
      return "Development";
    case Beta:
      return "Beta";
    case Stable:
      return "Stable";
  }
  return "Beta";
}

DesktopEnvironment DesktopEnvironment::from_value(std::string_view value) {
  // ASCII lower-casing is enough: no other character lower-cases into a letter of these words.
  const std::string v = ascii_lower(trim(value));
  // " Production " is trimmed and lower-cased, so it selects Stable, while a misspelling such as
  // "prd" falls through to Beta.
  if (v == "dev" || v == "local" || v == "development") return Dev;
  if (v == "prod" || v == "stable" || v == "production") return Stable;
  return Beta;
}

DesktopEnvironment DesktopEnvironment::from_env(const platform::EnvSnapshot& env) {
  // Unset and unrecognised differ: without the variable the result is Stable, but an unknown word
  // goes through from_value and gives Beta.
  if (auto value = env.text("VASK_DESKTOP_ENV")) return from_value(*value);
  return Stable;
}

DesktopEnvironment DesktopEnvironment::from_state_or_env(DesktopRuntimeState& state, const platform::EnvSnapshot& env) {
  // A stored name wins over the variable, and an unrecognised one selects Beta instead of falling
  // back to from_env.
  if (auto stored = state.environment.get()) return from_value(*stored);
  return from_env(env);
}

std::string DesktopEnvironment::configured_url(const platform::EnvSnapshot& env, std::string_view key,
                                               std::optional<std::string_view> build_value, std::string_view fallback) {
  if (auto value = env.text(key); value && !trim(*value).empty()) return *value;
  if (build_value && !trim(*build_value).empty()) return std::string(*build_value);
  return std::string(fallback);
}

std::string DesktopEnvironment::account_base_url(const platform::EnvSnapshot& env) const {
  return configured(kAccount, *this, env);
}
std::string DesktopEnvironment::server_base_url(const platform::EnvSnapshot& env) const {
  return configured(kServer, *this, env);
}
std::string DesktopEnvironment::marketplace_url(const platform::EnvSnapshot& env) const {
  return configured(kMarketplace, *this, env);
}
std::string DesktopEnvironment::registry_url(const platform::EnvSnapshot& env) const {
  return configured(kRegistry, *this, env);
}
std::string DesktopEnvironment::app_version(const platform::EnvSnapshot& env) const {
  return configured(kAppVersion, *this, env);
}

std::string_view DesktopEnvironment::profile() const {
  switch (value_) {
    case Dev:
      return kDevProfile;
    case Beta:
      return kBetaProfile;
    case Stable:
      return kStableProfile;
  }
  return kBetaProfile;
}

bool is_valid_friends_realm(std::string_view realm) {
  // The empty test must come first, since front() on an empty view is undefined. Only a leading
  // '-' is refused; a trailing one is allowed.
  if (realm.empty() || realm.size() > 64 || realm.front() == '-') return false;
  for (char c : realm)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::expected<std::string, std::string> DesktopEnvironment::friends_realm(const platform::EnvSnapshot& env) const {
  // With exceptions off, malformed JSON gives a discarded value, which the next line turns into an
  // error code.
  const auto parsed = nlohmann::json::parse(profile(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(std::string(kRealmNotConfiguredOrInvalid));
  // Stays empty when the profile lacks the member or it is not a string; the validity check
  // further down then refuses it.
  std::string realm;
  if (parsed.is_object())
    if (auto it = parsed.find("friendsRealm"); it != parsed.end() && it->is_string()) realm = it->get<std::string>();

  // The development realm is only meaningful against the local account service and server.
  if (value_ == Dev &&
      (!is_local_service_url(account_base_url(env), 18080) || !is_local_service_url(server_base_url(env), 8910)))
    return std::unexpected(std::string(kRealmLocalServicesRequired));

  // Runs after the local service check, so in development a non-local address is reported before
  // an invalid realm.
  if (!is_valid_friends_realm(realm)) return std::unexpected(std::string(kRealmNotConfiguredOrInvalid));

  const std::optional<std::string> overrides[] = {
      env.text("VASK_FRIENDS_REALM"), env.text("VASK_DESKTOP_FRIENDS_REALM"), std::string(kBuildFriendsRealm)};
  // Each non-blank override is compared, not just the first. In beta, whose realm is "vask-test",
  // " vask-test " agrees after trimming, but "vask-prod" in any of the three gives a conflict even
  // if the others match.
  for (const auto& value : overrides) {
    if (!value) continue;
    const std::string_view trimmed = trim(*value);
    if (trimmed.empty()) continue;
    if (!is_valid_friends_realm(trimmed) || trimmed != realm)
      return std::unexpected(std::string(kRealmConfigurationConflict));
  }
  return realm;
}

}  // namespace vask
