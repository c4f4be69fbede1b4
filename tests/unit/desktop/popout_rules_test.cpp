// Which labels and routes pop-out windows take, and how numbers from the page become a window's
// place and size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "desktop/popout_labels.hpp"
#include "desktop/popouts.hpp"
#include "platform/window.hpp"

namespace vask {
namespace {

// Checks the rules for pop-out labels, routes and window geometry with tables of inputs and
// expected answers. Labels face two tests: a strict one for windows about to be created and a
// looser one that looks only at the prefix, and each label in the table that passes the strict one
// passes the loose one too. Geometry arrives as floating-point numbers, so the tables include NaN,
// infinities and values far beyond an int.
TEST(PopoutLabels, StrictRuleForNewWindowsLooseRuleForOpenOnes) {
  struct Case {
    std::string label;
    bool strict, loose;
  };
  // The prefix takes 7 bytes, so 121 more reach the limit of 128 and 122 exceed it. Length and
  // character set matter only to the strict rule, and nothing at all after the colon satisfies
  // both.
  const std::vector<Case> cases{
      {"popout:", true, true},
      {"popout:app#1-a.b:c_D9", true, true},
      {"popout:" + std::string(121, 'x'), true, true},   // 128 bytes
      {"popout:" + std::string(122, 'x'), false, true},  // 129 bytes
      {"popout:a b", false, true},
      {"popout:é", false, true},
      {"popout:a/b", false, true},
      {"popout:a%3A", false, true},
      {"Popout:x", false, false},
      {"popout", false, false},
      {"popou", false, false},
      {"main", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_new_popout_label(c.label), c.strict) << c.label;
    EXPECT_EQ(is_popout_label(c.label), c.loose) << c.label;
  }
}

// The marker alone is enough, and whatever follows it is not judged. It must stand at the very
// start, question mark included, and in lower case.
TEST(PopoutRoutes, BeginWithTheQueryMarker) {
  EXPECT_TRUE(is_popout_route("?popout"));
  EXPECT_TRUE(is_popout_route("?popout-window=popout%3Aapp"));
  EXPECT_FALSE(is_popout_route("?popou"));
  EXPECT_FALSE(is_popout_route("?Popout-window=x"));
  EXPECT_FALSE(is_popout_route("popout-window=x"));
  EXPECT_FALSE(is_popout_route(""));
}

TEST(PopoutGeometry, SizesHaveAFloorAndEveryNumberBecomesAWindowCoordinate) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Extent {
    double requested;
    int minimum, expected;
  };
  // Fractions round to the nearest whole number, so 799.6 gives 800. NaN takes the minimum. Huge
  // values stop at the maximum before conversion, since casting a double that does not fit an int
  // is undefined in C++.
  const std::vector<Extent> extents{
      {200, kPopoutMinWidth, 480},
      {100, kPopoutMinHeight, 360},
      {800, kPopoutMinWidth, 800},
      {600, kPopoutMinHeight, 600},
      {480.4, kPopoutMinWidth, 480},
      {799.6, kPopoutMinWidth, 800},
      {nan, kPopoutMinWidth, 480},
      {-inf, kPopoutMinWidth, 480},
      {inf, kPopoutMinWidth, platform::kMaxWindowExtent},
      {1e300, kPopoutMinHeight, platform::kMaxWindowExtent},
  };
  for (const auto& e : extents) EXPECT_EQ(popout_extent(e.requested, e.minimum), e.expected) << e.requested;

  struct Position {
    double requested;
    int expected;
  };
  // Unlike sizes, positions may be negative, and NaN becomes 0.
  const std::vector<Position> positions{
      {0, 0},
      {120.6, 121},
      {-40.4, -40},
      {nan, 0},
      {1e300, platform::kMaxWindowPosition},
      {-1e300, platform::kMinWindowPosition},
      {inf, platform::kMaxWindowPosition},
      {-inf, platform::kMinWindowPosition},
  };
  for (const auto& p : positions) EXPECT_EQ(platform::clamp_window_position(p.requested), p.expected) << p.requested;
  // This general clamp knows no pop-out minimum; its own floor is 1, so a window never gets a zero
  // or negative size.
  EXPECT_EQ(platform::clamp_window_extent(0), 1);
  EXPECT_EQ(platform::clamp_window_extent(-5e9), 1);
}

}  // namespace
}  // namespace vask
