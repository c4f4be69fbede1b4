// The compiled-in configuration: identity, the main window, grants by window label.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_manifest.hpp"

using namespace vask::manifest;

// Pins values that are compiled in, so changing the product version, the window or the URL schemes
// means changing this test too.
TEST(Manifest, BuildsWithItsIdentityAndMainWindow) {
  auto ctx = build_application_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  EXPECT_EQ(ctx->product_name, "Vask");
  EXPECT_EQ(ctx->identifier, "com.tond.desktop");
  EXPECT_EQ(ctx->version.major, 1u);
  EXPECT_EQ(ctx->version.patch, 25u);
  EXPECT_EQ(ctx->main_window.label, "main");
  EXPECT_EQ(ctx->main_window.page, "index.html");
  EXPECT_EQ(ctx->main_window.width, 1440);
  EXPECT_EQ(ctx->main_window.min_height, 640);
  EXPECT_FALSE(ctx->main_window.decorations);
  EXPECT_FALSE(ctx->main_window.file_drop);
  EXPECT_EQ(ctx->main_window.background, (std::array<uint8_t, 4>{5, 5, 8, 255}));
  EXPECT_EQ(ctx->url_schemes, (std::vector<std::string>{"vask", "tond"}));
  EXPECT_EQ(ctx->external_bins.size(), 5u);
  EXPECT_EQ(ctx->update.public_key.size(), 152u);
  // The double-braced placeholders must still be present: the context holds the endpoint as a
  // template, not yet filled in.
  EXPECT_NE(ctx->update.endpoint.find("/desktop/update/"), std::string::npos);
  EXPECT_NE(ctx->update.endpoint.find("?channel=stable&version={{current_version}}&platform={{target}}&arch={{arch}}"),
            std::string::npos);
}

// Lists both granted and refused pairs, so a grant that becomes too wide fails as well as one that
// goes missing. "popout:a" is matched while "popoutx" is refused even minimize, so the colon is
// part of what identifies a popout window.
TEST(Manifest, GrantsByWindowLabel) {
  // auto copies the grants out of the temporary context, which is gone after this statement; a
  // reference would dangle.
  auto grants = build_application_context()->grants;
  struct Case {
    const char* component;
    const char* op;
    const char* label;
    bool allowed;
  } cases[] = {
      {"window", "set_position", "popout:a", true},
      {"window", "unminimize", "popout:a", true},
      {"window", "set_focus", "popout:a", true},
      {"window", "set_position", "main", false},
      {"window", "set_focus", "main", false},
      {"window", "minimize", "main", true},
      {"window", "start_dragging", "popout:a", true},
      {"window", "set_position", "popoutx", false},
      {"window", "minimize", "popoutx", false},
      {"window", "set_size", "main", false},
      {"window", "maximize", "main", false},
      {"window", "show", "main", false},
      {"window", "hide", "popout:a", false},
      {"event", "emit", "main", true},
      {"dialog", "open", "main", false},
      {"shell", "open", "main", false},
      {"updater", "check", "main", false},
      {"process", "restart", "popout:a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(grant_allows(grants, c.component, c.op, c.label), c.allowed)
        << c.component << ":" << c.op << " for " << c.label;
}

// A repeated operation would distort the size comparison below as well as the counts.
TEST(Manifest, WindowOperationsAreListedOnce) {
  auto grants = build_application_context()->grants;
  auto main_ops = granted_window_operations(grants, "main");
  auto popout_ops = granted_window_operations(grants, "popout:x");
  for (auto op : {"outer_position", "outer_size", "scale_factor"})
    EXPECT_EQ(std::count(main_ops.begin(), main_ops.end(), op), 1) << op;
  // The difference is fixed: granting an operation to only one kind of window changes it, and this
  // number with it.
  EXPECT_EQ(popout_ops.size(), main_ops.size() + 3);
  EXPECT_TRUE(granted_window_operations(grants, "other").empty());
}

// A version needs three dot-separated numbers without leading zeros. A hyphen must be followed by
// a pre-release part, which is stored without the hyphen: "2.3.4-beta.1" gives "beta.1", and
// "1.0.0-" is refused.
TEST(Manifest, SemanticVersions) {
  EXPECT_TRUE(parse_semver("1.0.25").has_value());
  EXPECT_EQ(parse_semver("2.3.4-beta.1")->pre, "beta.1");
  for (auto bad : {"1.0", "1.0.x", "01.0.0", "1..0", "", "1.0.0-"}) EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}
