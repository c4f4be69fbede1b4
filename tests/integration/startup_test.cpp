// The real executable under a virtual display and a private session bus: the quit flag, single
// instance forwarding and the setup hook's visible effects.
#include <gtest/gtest.h>

#include "desktop_session.hpp"

using namespace std::chrono_literals;
using vask::testing::eventually;
using vask::testing::ShellProcess;
using vask::testing::TestHome;

namespace {
constexpr auto kStartTimeout = 60s;
const std::string kAppId = "com.tond.desktop";
const std::string kEnvironmentLine = "[vask-desktop] environment: ";
}  // namespace

TEST(Startup, QuitFlagAloneEndsAtOnceWithoutSetup) {
  TestHome home;
  ShellProcess shell(home, {"--vask-desktop-quit"});
  auto status = shell.wait_exit(kStartTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // The setup hook never ran: no environment line, no tray picture, no scheme registration.
  EXPECT_EQ(shell.stdout_text().find(kEnvironmentLine), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home.root() / "runtime" / "vask-desktop" / "tray-icon.png"));
  EXPECT_FALSE(std::filesystem::exists(home.root() / "config" / "mimeapps.list"));
}

TEST(Startup, ArgumentThatOnlyBeginsWithTheQuitFlagStartsTheShell) {
  TestHome home;
  ShellProcess shell(home, {"--vask-desktop-quitx"}, {{"VASK_DESKTOP_ENV", "dev"}});
  ASSERT_TRUE(shell.wait_for_output(kEnvironmentLine + "dev", kStartTimeout)) << shell.stderr_text();
  EXPECT_TRUE(shell.running());
  // The tray picture is written in the setup hook's last step, after the services' first start.
  auto tray = home.root() / "runtime" / "vask-desktop" / "tray-icon.png";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(tray); }, kStartTimeout));
  auto mimeapps = vask::testing::slurp(home.root() / "config" / "mimeapps.list");
  EXPECT_NE(mimeapps.find("x-scheme-handler/vask=com.tond.desktop-handler.desktop"), std::string::npos);
  EXPECT_NE(mimeapps.find("x-scheme-handler/tond=com.tond.desktop-handler.desktop"), std::string::npos);
}

TEST(Startup, UnsetEnvironmentRunsStable) {
  TestHome home;
  ShellProcess shell(home, {});
  ASSERT_TRUE(shell.wait_for_output(kEnvironmentLine + "stable", kStartTimeout)) << shell.stderr_text();
}

TEST(Startup, SecondStartForwardsAndEndsWhileTheFirstKeepsRunning) {
  TestHome home;
  ShellProcess first(home, {}, {{"VASK_DESKTOP_ENV", "dev"}}, "first");
  ASSERT_TRUE(first.wait_for_output(kEnvironmentLine, kStartTimeout)) << first.stderr_text();

  ShellProcess second(home, {"vask://open/x"}, {{"VASK_DESKTOP_ENV", "dev"}}, "second");
  auto status = second.wait_exit(kStartTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(second.stdout_text().find(kEnvironmentLine), std::string::npos) << "the second start ran its own setup";
  // The second start ends once the first has handled its command line; had the first taken it
  // for a quit, its main loop would never answer again.
  EXPECT_TRUE(vask::testing::main_loop_answers(kAppId)) << "the first instance stopped after the forward";
  EXPECT_TRUE(first.running());
}

TEST(Startup, QuitFlagFromASecondStartQuitsTheRunningInstance) {
  TestHome home;
  ShellProcess first(home, {}, {{"VASK_DESKTOP_ENV", "dev"}}, "first");
  ASSERT_TRUE(first.wait_for_output(kEnvironmentLine, kStartTimeout)) << first.stderr_text();

  ShellProcess second(home, {"--vask-desktop-quit"}, {}, "second");
  auto second_status = second.wait_exit(kStartTimeout);
  ASSERT_TRUE(second_status.has_value());
  EXPECT_EQ(*second_status, 0);
  auto first_status = first.wait_exit(kStartTimeout);
  ASSERT_TRUE(first_status.has_value()) << "the running instance did not quit";
  EXPECT_EQ(*first_status, 0);
}
