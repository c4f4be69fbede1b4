// Which of two versions is newer decides whether an update is offered at all.
#include <gtest/gtest.h>

#include "app_manifest.hpp"

using namespace vask::manifest;

TEST(SemVerPrecedence, OrdersVersionsAsSemanticVersioningDoes) {
  struct Case {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"1.0.25", "1.0.26"},
      {"1.0.9", "1.0.10"},  // numbers, not text
      {"1.9.0", "1.10.0"},
      {"1.0.99", "2.0.0"},
      {"1.0.26-beta", "1.0.26"},  // a pre-release comes before its release
      {"1.0.26-alpha", "1.0.26-alpha.1"},
      {"1.0.26-alpha.1", "1.0.26-alpha.beta"},  // numeric identifiers before words
      {"1.0.26-beta.2", "1.0.26-beta.11"},
      {"1.0.26-beta.11", "1.0.26-rc.1"},
  };
  for (const auto& c : cases) {
    auto lo = parse_semver(c.lower), hi = parse_semver(c.higher);
    ASSERT_TRUE(lo && hi) << c.lower << " " << c.higher;
    EXPECT_LT(compare_semver(*lo, *hi), 0) << c.lower << " < " << c.higher;
    EXPECT_GT(compare_semver(*hi, *lo), 0) << c.higher << " > " << c.lower;
    EXPECT_EQ(compare_semver(*hi, *hi), 0) << c.higher;
  }
}
