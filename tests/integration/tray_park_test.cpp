// The shell in a desktop session (window manager, notification service, tray host's watcher):
// closing the main window parks the program in the tray and says so once, the tray menu brings
// it back and quits it, a second start restores it, and the URL schemes are registered with GIO.
#include <gtest/gtest.h>

#include "desktop_session.hpp"

using namespace std::chrono_literals;
using vask::testing::command_output;
using vask::testing::DesktopSession;
using vask::testing::eventually;
using vask::testing::main_loop_answers;
using vask::testing::map_state;
using vask::testing::ShellProcess;
using vask::testing::TestHome;
using vask::testing::TrayMenu;

namespace {

constexpr auto kStartTimeout = 60s;
// Windows change state through the window manager, which answers asynchronously.
constexpr auto kWindowTimeout = 30s;
const std::string kMainTitle = "Vask";
const std::string kBusName = "com.tond.desktop";

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class TrayPark : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ready()) << "window manager or bus services did not start";
    shell_.emplace(home_, std::vector<std::string>{}, std::map<std::string, std::string>{{"VASK_DESKTOP_ENV", "dev"}});
    // The tray is the setup hook's last step: once it is registered, the shell is fully up.
    ASSERT_TRUE(eventually([&] { return desktop_.tray_item_path().has_value() || !shell_->running(); }, kStartTimeout))
        << shell_->stderr_text();
    ASSERT_TRUE(shell_->running()) << shell_->stderr_text();
    ASSERT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, kWindowTimeout));
  }

  void close_main_as_the_window_manager_would() {
    ASSERT_FALSE(command_output("wmctrl -F -c " + kMainTitle + " && echo closed").empty());
  }

  std::filesystem::path marker() const { return home_.root() / "data" / "com.tond.desktop" / "tray-park-hint-shown"; }

  TestHome home_;
  DesktopSession desktop_{home_};
  std::optional<ShellProcess> shell_;
};

TEST_F(TrayPark, ClosingMainHidesKeepsRunningAndTellsOnlyTheFirstTime) {
  close_main_as_the_window_manager_would();
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsUnMapped"; }, kWindowTimeout));
  EXPECT_TRUE(eventually([&] { return count(desktop_.notifications_log(), " Notify ") == 1; }, kWindowTimeout));
  auto log = desktop_.notifications_log();
  EXPECT_NE(log.find("\"Vask 仍在后台运行\" \"左键托盘图标还原窗口，右键可退出\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"suppress-sound\": True"), std::string::npos) << log;
  ASSERT_TRUE(std::filesystem::exists(marker()));
  EXPECT_EQ(std::filesystem::file_size(marker()), 0u);
  const auto marked_at = std::filesystem::last_write_time(marker());
  EXPECT_TRUE(shell_->running());

  // A plain second start brings the window back and ends itself.
  ShellProcess second(home_, {}, {{"VASK_DESKTOP_ENV", "dev"}}, "second");
  EXPECT_EQ(second.wait_exit(kStartTimeout), 0);
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, kWindowTimeout));

  close_main_as_the_window_manager_would();
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsUnMapped"; }, kWindowTimeout));
  // Whether to tell is decided while the close is handled, from the marker, which telling writes
  // before the notice goes out. Once the main loop answers again, the close has been handled.
  ASSERT_TRUE(main_loop_answers(kBusName)) << "the shell stopped answering";
  EXPECT_TRUE(std::filesystem::last_write_time(marker()) == marked_at) << "the notice was given again";
  EXPECT_EQ(count(desktop_.notifications_log(), " Notify "), 1u) << "the notice came again";
  EXPECT_TRUE(shell_->running());
}

TEST_F(TrayPark, TrayMenuShowsTheWindowsAndQuits) {
  TrayMenu menu(kBusName, *desktop_.tray_item_path());
  ASSERT_FALSE(menu.menu_path().empty());
  auto items = menu.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].second, "显示主界面");
  EXPECT_EQ(items[1].second, "退出 Vask");

  close_main_as_the_window_manager_would();
  ASSERT_TRUE(eventually([] { return map_state(kMainTitle) == "IsUnMapped"; }, kWindowTimeout));
  ASSERT_TRUE(menu.click(items[0].first));
  EXPECT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, kWindowTimeout));

  ASSERT_TRUE(menu.click(items[1].first));
  auto status = shell_->wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the tray's quit did not end the shell";
  EXPECT_EQ(*status, 0);
}

TEST_F(TrayPark, SchemesAreRegisteredWithGio) {
  auto entry = home_.root() / "data" / "applications" / "com.tond.desktop-handler.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));
  auto text = vask::testing::slurp(entry);
  EXPECT_NE(text.find("Exec=\"" + std::string(VASK_DESKTOP_BINARY) + "\" %u"), std::string::npos) << text;
  std::string env;
  for (const auto& [k, v] : home_.env()) env += k + "='" + v + "' ";
  for (std::string scheme : {"vask", "tond"}) {
    // The first line names the default handler.
    auto answer = command_output("env " + env + "gio mime x-scheme-handler/" + scheme);
    auto first_line = answer.substr(0, answer.find('\n'));
    EXPECT_TRUE(first_line.starts_with("Default application") &&
                first_line.ends_with(": com.tond.desktop-handler.desktop"))
        << answer;
  }
}

}  // namespace
