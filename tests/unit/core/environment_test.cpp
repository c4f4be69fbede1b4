/*
 * Checks how a desktop environment is chosen, how the addresses and app version it hands out are
 * resolved, and which friends realm it accepts. Variables are passed in as snapshots built by
 * env_of, so the cases state their whole input instead of relying on the shell that runs them. The
 * same precedence runs through the tests: a usable runtime value comes first, then a value fixed
 * at build time, then a default belonging to the environment. Tests that pin those defaults skip
 * themselves when the build supplies its own cloud values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/runtime_state.hpp"
#include "core_test_support.hpp"

namespace vask {
namespace {

using testing::env_of;

TEST(DesktopEnvironmentTest, NamesAndLabels) {
  EXPECT_EQ(DesktopEnvironment(DesktopEnvironment::Dev).name(), "dev");
  EXPECT_EQ(DesktopEnvironment(DesktopEnvironment::Dev).label(), "Development");
  EXPECT_EQ(DesktopEnvironment(DesktopEnvironment::Beta).name(), "beta");
  EXPECT_EQ(DesktopEnvironment(DesktopEnvironment::Beta).label(), "Beta");
  EXPECT_EQ(DesktopEnvironment(DesktopEnvironment::Stable).name(), "stable");
  EXPECT_EQ(DesktopEnvironment(DesktopEnvironment::Stable).label(), "Stable");
}

// The value is trimmed, Unicode spaces included, and matched without regard to case against a few
// aliases. Text that matches no alias selects beta, while an absent variable selects stable. For
// example "  Production " trims and folds to "production" and gives stable, but "de v" keeps its
// inner space, matches nothing and gives beta.
TEST(DesktopEnvironmentTest, SelectedFromTheVariable) {
  struct Case {
    // Empty optional means the variable is absent, which must stay distinct from an empty string:
    // the first gives stable, the second beta.
    std::optional<std::string> value;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "stable"},
      {"  Production ", "stable"},
      {"prod", "stable"},
      {"STABLE", "stable"},
      {"DEV", "dev"},
      {"local", "dev"},
      {"\u3000Development\u00a0", "dev"},
      {"test", "beta"},
      {"beta", "beta"},
      {"", "beta"},
      {"   ", "beta"},
      {"de v", "beta"},
      // Not text: treated like an unset variable.
      {"dev\xff", "stable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // The unset case needs a snapshot without the key; storing "" instead would select beta.
    platform::EnvSnapshot env = c.value ? env_of({{"VASK_DESKTOP_ENV", *c.value}}) : env_of({});
    EXPECT_EQ(DesktopEnvironment::from_env(env).name(), c.expected);
  }
}

// A stored name is looked up first, and the variable counts only while nothing is stored.
TEST(DesktopEnvironmentTest, StoredNameWinsOverTheVariable) {
  const auto env = env_of({{"VASK_DESKTOP_ENV", "dev"}});
  DesktopRuntimeState state;
  EXPECT_EQ(DesktopEnvironment::from_state_or_env(state, env).name(), "dev");
  state.environment.set("stable");
  EXPECT_EQ(DesktopEnvironment::from_state_or_env(state, env).name(), "stable");
  // An unknown stored name is still a stored name: it resolves to beta, as an unknown variable
  // would, and does not fall back to the variable's dev.
  state.environment.set("something else");
  EXPECT_EQ(DesktopEnvironment::from_state_or_env(state, env).name(), "beta");
}

// configured_url returns the first candidate that is valid text and not blank. Trimming serves
// only to decide whether a candidate is blank; the value itself comes back with its spaces, so "
// 1.2.3 " stays " 1.2.3 ", while "  \t" passes the choice on to the build value.
TEST(ConfiguredUrl, VariableThenBuildValueThenDefault) {
  struct Case {
    std::string what;
    std::optional<std::string> variable;
    // Empty when the build supplies nothing; a blank build value ends in the same fallback.
    std::optional<std::string_view> build;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"variable wins", "http://a", "http://build", "http://a"},
      {"variable used untrimmed", " 1.2.3 ", "1.0.25", " 1.2.3 "},
      {"blank variable falls through", "  \t", "1.0.25", "1.0.25"},
      {"empty variable falls through", "", "1.0.25", "1.0.25"},
      {"invalid text falls through", "http://\xff", "1.0.25", "1.0.25"},
      {"build value used untrimmed", std::nullopt, " http://build ", " http://build "},
      {"blank build value falls through", std::nullopt, "   ", "fallback"},
      {"no build value", std::nullopt, std::nullopt, "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = c.variable ? env_of({{"VASK_X_URL", *c.variable}}) : env_of({});
    EXPECT_EQ(DesktopEnvironment::configured_url(env, "VASK_X_URL", c.build, "fallback"), c.expected);
  }
}

// app_version follows the same rule as the addresses: three spaces count as blank and yield the
// build version, while " 2.0.0 " is returned with its spaces.
TEST(ConfiguredUrl, AppVersionOfSpacesUsesTheBuildVersion) {
  const DesktopEnvironment stable = DesktopEnvironment::Stable;
  EXPECT_EQ(stable.app_version(env_of({{"VASK_DESKTOP_APP_VERSION", "   "}})), VASK_BUILD_APP_VERSION);
  EXPECT_EQ(stable.app_version(env_of({{"VASK_DESKTOP_APP_VERSION", " 2.0.0 "}})), " 2.0.0 ");
}

// Each variable holds a different letter, so a getter that reads the wrong variable shows up as
// the wrong letter. Note that the registry variable has no DESKTOP part in its name.
TEST(ConfiguredUrl, EachValueReadsItsOwnVariable) {
  const auto env = env_of({{"VASK_DESKTOP_ACCOUNT_BASE_URL", "a"},
                           {"VASK_DESKTOP_SERVER_BASE_URL", "s"},
                           {"VASK_DESKTOP_MARKETPLACE_URL", "m"},
                           {"VASK_REGISTRY_URL", "r"},
                           {"VASK_DESKTOP_APP_VERSION", "v"}});
  const DesktopEnvironment beta = DesktopEnvironment::Beta;
  EXPECT_EQ(beta.account_base_url(env), "a");
  EXPECT_EQ(beta.server_base_url(env), "s");
  EXPECT_EQ(beta.marketplace_url(env), "m");
  EXPECT_EQ(beta.registry_url(env), "r");
  EXPECT_EQ(beta.app_version(env), "v");
}

TEST(ConfiguredUrl, DefaultsPerEnvironment) {
  // Build values outrank the defaults, so the expectations below hold only in a build that sets
  // none.
  if (testing::build_sets_cloud_values()) GTEST_SKIP() << "the build fixes the cloud addresses";
  const auto env = env_of({});
  const DesktopEnvironment dev = DesktopEnvironment::Dev, beta = DesktopEnvironment::Beta,
                           stable = DesktopEnvironment::Stable;
  EXPECT_EQ(dev.account_base_url(env), "http://localhost:18080");
  EXPECT_EQ(dev.server_base_url(env), "http://localhost:8910");
  EXPECT_EQ(dev.marketplace_url(env), "http://localhost:4546");
  EXPECT_EQ(dev.registry_url(env), "http://localhost:4550");
  EXPECT_EQ(beta.account_base_url(env), VASK_TEST_ACCOUNT_URL);
  EXPECT_EQ(beta.registry_url(env), VASK_TEST_REGISTRY_URL);
  EXPECT_EQ(stable.server_base_url(env), VASK_PROD_SERVER_URL);
  EXPECT_EQ(stable.marketplace_url(env), VASK_PROD_MARKETPLACE_URL);
}

// Pins the profile's key order as well as its content. Comparing the whole key list also catches a
// missing, extra or renamed key.
TEST(EnvironmentProfile, ParsesWithKeysInOrder) {
  const std::vector<std::string> keys = {"name",           "label",       "accountBaseUrl", "vaskServerBaseUrl",
                                         "marketplaceUrl", "registryUrl", "localServices",  "platformConfig",
                                         "friendsRealm"};
  for (DesktopEnvironment e : {DesktopEnvironment::Dev, DesktopEnvironment::Beta, DesktopEnvironment::Stable}) {
    SCOPED_TRACE(std::string(e.name()));
    // ordered_json keeps the keys as they appear in the text; plain nlohmann::json would sort them
    // and hide a change of order.
    const auto profile = nlohmann::ordered_json::parse(e.profile());
    std::vector<std::string> seen;
    for (const auto& [key, value] : profile.items()) seen.push_back(key);
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(profile["name"], e.name());
    EXPECT_EQ(profile["label"], e.label());
    EXPECT_EQ(profile["localServices"], e == DesktopEnvironment::Dev);
    // The empty snapshot overrides nothing, so both sides resolve from the build value or the
    // default. That is why this test needs no skip.
    EXPECT_EQ(profile["accountBaseUrl"], e.account_base_url(platform::EnvSnapshot{})) << "defaults hold the same";
  }
}

// A realm has 1 to 64 characters and starts with a lower-case ASCII letter or a digit. A hyphen
// may follow, even at the end, but may not come first. The two long strings sit on either side of
// the limit: 64 passes, 65 fails.
TEST(FriendsRealm, ValidRealms) {
  const std::string longest(64, 'a');
  for (std::string_view ok :
       std::initializer_list<std::string_view>{"vask-prod", "a", "0abc", "vask-", std::string_view(longest)})
    EXPECT_TRUE(is_valid_friends_realm(ok)) << ok;
  const std::string too_long(65, 'a');
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "", "-vask", "Vask-prod", "vask_prod", "vask prod", "vask.prod", "väsk", std::string_view(too_long)})
    EXPECT_FALSE(is_valid_friends_realm(bad)) << bad;
}

// In dev, the account and server addresses must be plain http on a loopback host with the port of
// that service, 18080 and 8910; otherwise no realm is given. The override variables cannot select
// another realm: they may only repeat the environment's own, and a different value is a conflict.
TEST(FriendsRealm, LocalChecksAndOverrides) {
  if (testing::build_sets_cloud_values()) GTEST_SKIP() << "the build fixes the cloud addresses and realm";
  struct Case {
    std::string what;
    DesktopEnvironment environment;
    std::map<std::string, std::string> vars;
    std::string expected;  // the realm or the error code
  };
  const std::string conflict(kRealmConfigurationConflict);
  const std::string local_required(kRealmLocalServicesRequired);
  const std::vector<Case> cases = {
      {"stable profile", DesktopEnvironment::Stable, {}, "vask-prod"},
      {"beta profile", DesktopEnvironment::Beta, {}, "vask-test"},
      {"dev with the local defaults", DesktopEnvironment::Dev, {}, "vask-dev"},
      {"dev with trailing slashes and an IPv6 loopback",
       DesktopEnvironment::Dev,
       {{"VASK_DESKTOP_ACCOUNT_BASE_URL", "http://127.0.0.1:18080///"},
        {"VASK_DESKTOP_SERVER_BASE_URL", "http://[::1]:8910"}},
       "vask-dev"},
      {"dev with a path after the port",
       DesktopEnvironment::Dev,
       {{"VASK_DESKTOP_ACCOUNT_BASE_URL", "http://localhost:18080/api"}},
       local_required},
      {"dev over https",
       DesktopEnvironment::Dev,
       {{"VASK_DESKTOP_SERVER_BASE_URL", "https://localhost:8910"}},
       local_required},
      {"dev host compared exactly",
       DesktopEnvironment::Dev,
       {{"VASK_DESKTOP_SERVER_BASE_URL", "http://LOCALHOST:8910"}},
       local_required},
      {"dev with the ports swapped",
       DesktopEnvironment::Dev,
       {{"VASK_DESKTOP_ACCOUNT_BASE_URL", "http://localhost:8910"}},
       local_required},
      {"dev with a cloud address",
       DesktopEnvironment::Dev,
       {{"VASK_DESKTOP_ACCOUNT_BASE_URL", "https://account.example"}, {"VASK_FRIENDS_REALM", "other"}},
       local_required},
      {"override trimmed and equal",
       DesktopEnvironment::Stable,
       {{"VASK_FRIENDS_REALM", "  vask-prod \t"}},
       "vask-prod"},
      {"override in capitals", DesktopEnvironment::Stable, {{"VASK_FRIENDS_REALM", "VASK-PROD"}}, conflict},
      {"blank override skipped", DesktopEnvironment::Stable, {{"VASK_FRIENDS_REALM", "   "}}, "vask-prod"},
      {"second override checked too",
       DesktopEnvironment::Stable,
       {{"VASK_FRIENDS_REALM", ""}, {"VASK_DESKTOP_FRIENDS_REALM", "vask-test"}},
       conflict},
      {"second override equal", DesktopEnvironment::Beta, {{"VASK_DESKTOP_FRIENDS_REALM", "vask-test"}}, "vask-test"},
      {"invalid override", DesktopEnvironment::Stable, {{"VASK_DESKTOP_FRIENDS_REALM", "vask_prod"}}, conflict},
      {"override not text is skipped", DesktopEnvironment::Stable, {{"VASK_FRIENDS_REALM", "\xff"}}, "vask-prod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto realm = c.environment.friends_realm(env_of(c.vars));
    // Realm and error code share one column, so a row that fails where it should succeed prints
    // the code it got.
    EXPECT_EQ(realm ? *realm : realm.error(), c.expected);
  }
}

}  // namespace
}  // namespace vask
