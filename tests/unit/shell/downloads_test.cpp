// A download is saved under a plain file name and never over a file that is already there.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/downloads.hpp"
#include "temp_dir.hpp"

namespace {

using platform::numbered_download_name;
using platform::plain_download_name;
using platform::reserve_download_path;

// Only the part after the last slash or backslash survives, without control characters. When that
// leaves nothing, "." or "..", the name becomes "download". The limit is 255 bytes: a stem of 300
// characters is cut to 250 so that ".html" still fits.
TEST(DownloadName, IsOnePlainFileName) {
  const std::string long_stem(300, 'x');
  const std::string long_wide(200, 'x');  // then 100 three-byte characters
  std::string wide = long_wide;
  for (int i = 0; i < 100; ++i) wide += "界";
  const struct {
    const char* name;
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"plain", "a_b_c.html", "a_b_c.html"},
      {"relative path", "../../.bashrc", ".bashrc"},
      {"absolute path", "/etc/passwd", "passwd"},
      {"backslashes", "..\\..\\evil.html", "evil.html"},
      {"dot", ".", "download"},
      {"dot dot", "..", "download"},
      {"trailing slash", "dir/", "download"},
      {"empty", "", "download"},
      {"control characters", std::string("a\nb\tc\x7f") + ".html", "abc.html"},
      {"only control characters", "\r\n", "download"},
      {"too long keeps the extension", long_stem + ".html", std::string(250, 'x') + ".html"},
      {"too long cuts whole characters", wide,
       long_wide +
           [] {
             // After 200 bytes of x there is room for 55 more. Eighteen three-byte characters take
             // 54, and a nineteenth would be split in the middle, so the name ends at 254 bytes.
             std::string s;
             for (int i = 0; i < 18; ++i) s += "界";
             return s;
           }()},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_download_name(c.suggested), c.expected) << c.name;
}

// The number goes before the last extension only, hence "archive.tar (2).gz". A leading dot does
// not start an extension, so ".bashrc" gets its number at the end, and 0 leaves the name as it is.
TEST(DownloadName, NumbersBeforeTheExtension) {
  const struct {
    const char* name;
    int n;
    const char* expected;
  } cases[] = {
      {"a_b_c.html", 0, "a_b_c.html"}, {"a_b_c.html", 1, "a_b_c (1).html"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 3, "README (3)"},     {".bashrc", 1, ".bashrc (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_download_name(c.name, c.n), c.expected) << c.name << " " << c.n;
  // A numbered long name still fits.
  EXPECT_EQ(numbered_download_name(std::string(250, 'x') + ".html", 12).size(), 255u);
}

// Reserving creates the file, so each call sees the names taken before it. The plain name and
// number 2 exist already, which gives 1, then 3, then 4. The "sub/" in the second request is
// dropped, so it competes for the same names.
TEST(DownloadReservation, TakesTheFirstFreeNameAndLeavesExistingFilesAlone) {
  vask::test_support::TempDir dir;
  dir.write("report.html", "first export");
  dir.write("report (2).html", "someone else's");
  auto first = reserve_download_path(dir.path(), "report.html");
  auto second = reserve_download_path(dir.path(), "sub/report.html");
  auto third = reserve_download_path(dir.path(), "report.html");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename(), "report (1).html");
  EXPECT_EQ(second->filename(), "report (3).html");
  EXPECT_EQ(third->filename(), "report (4).html");
  EXPECT_EQ(first->parent_path(), dir.path());
  std::ifstream kept(dir.path() / "report.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "first export");
  // The reserved file exists but is empty, waiting for the download's bytes.
  EXPECT_EQ(std::filesystem::file_size(*first), 0u);
}

// Both links must count as taken names. The second one dangles, so a check that follows links
// would call "notes (1).txt" free, and creating it would then write to the link's target,
// "missing".
TEST(DownloadReservation, NeverFollowsALinkPlacedUnderTheName) {
  vask::test_support::TempDir dir;
  auto target = dir.write("target", "keep");
  std::filesystem::create_symlink(target, dir.path() / "notes.txt");
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "notes (1).txt");
  auto path = reserve_download_path(dir.path(), "notes.txt");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->filename(), "notes (2).txt");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(DownloadReservation, ReportsAFolderItCannotWriteTo) {
  vask::test_support::TempDir dir;
  // A regular file used as the folder makes creation fail for every user, whereas permission bits
  // would not stop root. The error must come back instead of a search through ever higher numbers.
  auto file = dir.write("not-a-folder", "");
  auto path = reserve_download_path(file, "x.html");
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("x.html"), std::string::npos) << path.error();
}

}  // namespace
