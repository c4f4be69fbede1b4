// The rule for copying the shipped command-line tool over the installed one.
#include <gtest/gtest.h>

#include "temp_dir.hpp"

#include <fstream>

#include "services/startup_sequence.hpp"

namespace fs = std::filesystem;

namespace {
// The temporary stream closes at the end of the statement, so size and modification time are
// settled before the caller's next line. An existing file is replaced.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
}  // namespace

TEST(CliToolCopy, BySizeThenModificationTime) {
  vask::test_support::TempDir dir;
  auto shipped = dir.path() / "shipped", target = dir.path() / "target";
  write(shipped, "v2-tool");
  EXPECT_TRUE(vask::cli_tool_needs_copy(shipped, target)) << "no installed tool";

  write(target, "v1");
  EXPECT_TRUE(vask::cli_tool_needs_copy(shipped, target)) << "sizes differ";

  // "v1-tool" has 7 bytes like "v2-tool", so the size no longer decides. The contents still
  // differ, which shows that equal size and time are enough to skip the copy.
  write(target, "v1-tool");
  auto t = fs::last_write_time(shipped);
  fs::last_write_time(target, t);
  EXPECT_FALSE(vask::cli_tool_needs_copy(shipped, target)) << "same size and time";

  fs::last_write_time(target, t - std::chrono::seconds(5));
  EXPECT_TRUE(vask::cli_tool_needs_copy(shipped, target)) << "shipped is newer";

  fs::last_write_time(target, t + std::chrono::seconds(5));
  EXPECT_FALSE(vask::cli_tool_needs_copy(shipped, target)) << "installed is newer";
}

TEST(PidList, BracketForm) {
  EXPECT_EQ(vask::pid_list_text({4242, 4311}), "[4242, 4311]");
  EXPECT_EQ(vask::pid_list_text({7}), "[7]");
}
