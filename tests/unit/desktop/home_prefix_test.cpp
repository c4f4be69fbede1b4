// The "~" a folder button sends is expanded to the home folder before the opener sees it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>

#include "desktop/small_commands.hpp"

namespace {

using Vars = std::map<std::string, std::string>;

struct Case {
  const char* target;
  const char* expected;
};

class HomePrefix : public testing::TestWithParam<Case> {};

// The home folder replaces "~" only when it is the first character and either stands alone or is
// followed by a slash. "~/x" becomes "/home/ann/x", while "~user/x" and "/a/~/b" pass through
// unchanged.
TEST_P(HomePrefix, ExpandsOnlyTheOwnHomePrefix) {
  const platform::EnvSnapshot env(Vars{{"HOME", "/home/ann"}});
  EXPECT_EQ(vask::expand_home_prefix(GetParam().target, env), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, HomePrefix,
                         testing::Values(Case{"~", "/home/ann"}, Case{"~/", "/home/ann/"}, Case{"~/x", "/home/ann/x"},
                                         Case{"~/.tond/rud-agent/skills", "/home/ann/.tond/rud-agent/skills"},
                                         Case{"~user/x", "~user/x"}, Case{"~~/x", "~~/x"}, Case{"/a/~", "/a/~"},
                                         Case{"/a/~/b", "/a/~/b"}, Case{"http://x/~y", "http://x/~y"}, Case{"", ""},
                                         Case{"x~/y", "x~/y"}));

TEST(HomePrefixFallback, AnEmptyOrMissingHomeUsesTheAccountsHome) {
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  // The record from getpwuid lives in static storage that a later account lookup may overwrite, so
  // the folder is copied before the code under test runs.
  const std::string home = account->pw_dir;
  // A HOME that is set but empty counts as missing; otherwise "~/x" would become "/x", at the root
  // of the file system.
  EXPECT_EQ(vask::expand_home_prefix("~/x", platform::EnvSnapshot(Vars{{"HOME", ""}})), home + "/x");
  EXPECT_EQ(vask::expand_home_prefix("~", platform::EnvSnapshot(Vars{})), home);
}

}  // namespace
