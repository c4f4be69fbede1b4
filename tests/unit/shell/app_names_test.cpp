// The platform layer knows the application only by the names its configuration gives: the scripts
// it injects carry those names and none of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app_manifest.hpp"
#include "platform/ipc.hpp"
#include "platform/shell_component.hpp"

namespace {

platform::AppNames unusual_names() {
  return platform::AppNames{
      .app_scheme = "zq-scheme",
      .app_host = "zq-host",
      .asset_resource_prefix = "/zq-assets",
      .message_handler = "zqHandler",
      .script_global = "__ZQ_API__",
      .event_global = "__ZQ_EVENT__",
      .window_event_prefix = "zq-window:",
      .drag_region_attribute = "data-zq-drag",
      .program_name = "zq-program",
  };
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The product's own names, in any letter case, and placeholders left unfilled.
void expect_only_given_names(const std::string& script) {
  const auto product = lower(std::string(vask::manifest::kProductName));
  EXPECT_EQ(lower(script).find(product), std::string::npos) << script;
  EXPECT_EQ(script.find("@"), std::string::npos) << "a placeholder is left:\n" << script;
}

TEST(AppNames, TheScriptApiCarriesTheConfiguredNames) {
  const auto script = platform::script_api_source("main", {"close"}, unusual_names());
  expect_only_given_names(script);
  for (const char* name : {"\"__ZQ_API__\"", "\"__ZQ_EVENT__\"", "\"zqHandler\"", "\"data-zq-drag\"",
                           "\"zq-window:resized\"", "\"zq-window:scale-changed\"", "\"zq-window:focus-changed\""})
    EXPECT_NE(script.find(name), std::string::npos) << name;
}

TEST(AppNames, TheLinkScriptCallsTheConfiguredScriptApi) {
  platform::ChildProcessComponent links("__ZQ_API__", [] { return platform::OpenerOptions{}; });
  const auto script = links.page_script();
  ASSERT_TRUE(script);
  expect_only_given_names(*script);
  EXPECT_NE(script->find("window[\"__ZQ_API__\"]"), std::string::npos) << *script;
}

}  // namespace
