// The two component wrappers: NativeShell confines the wrapped component's page script to the
// top-level document and passes the rest through; NativeDialogs injects nothing.
#include <gtest/gtest.h>

#include "native_dialogs.hpp"
#include "native_shell.hpp"
#include "platform/shell_component.hpp"

namespace {

// A minimal component that hands back the script it was given, or none, so the tests know exactly
// what the wrapper received.
class Recording final : public platform::Component {
 public:
  explicit Recording(std::optional<std::string> script) : script_(std::move(script)) {}
  std::string name() const override { return "recording"; }
  std::optional<std::string> page_script() const override { return script_; }

 private:
  std::optional<std::string> script_;
};

// The limit is applied twice: the script's own text tests for the top window, and the scoped form
// also sets main_frame_only.
TEST(NativeShell, WrapsTheScriptForTheTopDocumentOnly) {
  vask::NativeShell shell(std::make_unique<Recording>("run();"));
  EXPECT_EQ(shell.name(), "recording");
  EXPECT_EQ(shell.page_script(), "if (window.top === window.self) { run(); }");
  auto scoped = shell.page_script_scoped();
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->source, "if (window.top === window.self) { run(); }");
  EXPECT_TRUE(scoped->main_frame_only);
}

// A missing script must stay missing; wrapping it anyway would inject an empty if block.
TEST(NativeShell, AComponentWithoutAScriptInjectsNothing) {
  vask::NativeShell shell(std::make_unique<Recording>(std::nullopt));
  EXPECT_EQ(shell.page_script(), std::nullopt);
  EXPECT_FALSE(shell.page_script_scoped());
}

TEST(NativeShell, TheChildProcessScriptIsWrappedWhole) {
  auto options = [] { return platform::OpenerOptions{}; };
  // The shell takes ownership of the component it wraps, so a second one, built from the same
  // arguments, supplies the bare script for comparison.
  platform::ChildProcessComponent inner("__SHELL__", options);
  auto script = inner.page_script();
  ASSERT_TRUE(script);
  vask::NativeShell shell(std::make_unique<platform::ChildProcessComponent>("__SHELL__", options));
  EXPECT_EQ(shell.name(), "shell");
  EXPECT_EQ(shell.page_script(), vask::top_frame_only(*script));
}

TEST(NativeDialogs, KeepsTheComponentsNameAndInjectsNoScript) {
  vask::NativeDialogs dialogs;
  EXPECT_EQ(dialogs.name(), "dialog");
  EXPECT_FALSE(dialogs.page_script());
  EXPECT_FALSE(dialogs.page_script_scoped());
}

TEST(LinkAddresses, OnlyWebMailAndPhoneAddressesAreOpenedForLinks) {
  for (auto yes : {"http://a", "https://a/b", "mailto:x@y", "tel:+123"})
    EXPECT_TRUE(platform::is_link_address(yes)) << yes;
  for (auto no : {"file:///bin/sh", "javascript:alert(1)", "HTTPS://a", "ftp://a", "/usr/bin/env", "-x", ""})
    EXPECT_FALSE(platform::is_link_address(no)) << no;
}

}  // namespace
