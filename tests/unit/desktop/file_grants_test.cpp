// The grant rule of the file commands, on a real folder tree: paths and grants are compared after
// symbolic links are resolved, "..", NUL and relative paths are refused, and a folder grant covers
// what lies below it component by component.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/file_grants.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vask::FileGrants;

class FileGrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(tmp.path());
    for (auto dir : {"a/b/sub", "a/bc", "outside", "x"}) fs::create_directories(root / dir);
    for (auto file : {"a/b/file.txt", "a/b/sub/deep.txt", "a/bc/file.txt", "outside/secret", "x/target.txt",
                      "x/other.txt", "x/picked.txt"})
      tmp.write(file, "data");
    fs::create_directory_symlink(root / "outside", root / "a/b/out");
    fs::create_symlink(root / "x/target.txt", root / "x/link.txt");
    grants.grant(root / "a/b", true);
    grants.grant(root / "x/picked.txt", false);
    grants.grant(root / "x/link.txt", false);
  }
  std::string p(const std::string& relative) const { return (root / relative).string(); }

  vask::test_support::TempDir tmp;
  fs::path root;
  FileGrants grants;
};

TEST_F(FileGrantsTest, RuleTable) {
  struct Case {
    std::string path;
    bool granted;
  };
  const Case cases[] = {
      {p("x/picked.txt"), true},          // the exact file a dialog answered
      {p("a/b/file.txt"), true},          // inside the picked folder
      {p("a/b/sub/deep.txt"), true},      // deeper inside
      {p("a/b/new/dir/file.txt"), true},  // not there yet: a write may create it
      {p("a/b"), true},                   // the folder itself was answered
      {p("a/b/"), true},                  // written with a trailing slash
      {p("a/b/./file.txt"), true},        // "." names nothing
      {p("a/bc/file.txt"), false},        // "/a/bc" shares only a text prefix with "/a/b"
      {p("a"), false},                    // above the folder
      {p("a/b/../bc/file.txt"), false},   // ".." leaves the folder
      {p("a/b/sub/../file.txt"), false},  // ".." is refused even where it would stay inside
      {p("a/b/out/secret"), false},       // a link inside the folder that leads out of it
      {p("x/other.txt"), false},          // beside a granted file
      {p("x/picked.txt/more"), false},    // a file grant covers nothing below it
      {p("x/link.txt"), true},            // the granted path is itself a link: its target counts
      {p("x/target.txt"), true},          // ... reached directly, it is the same file
      {"a/b/file.txt", false},            // relative
      {p("a/b/file.txt") + std::string(1, '\0') + "x", false},
  };
  for (const auto& c : cases) {
    auto checked = grants.check(c.path);
    EXPECT_EQ(checked.has_value(), c.granted) << c.path << (checked ? "" : ": " + checked.error());
  }
}

TEST_F(FileGrantsTest, AGrantFollowsItsLinkWhenMadeNotWhenChecked) {
  ASSERT_TRUE(grants.check(p("x/link.txt")));
  // Pointed elsewhere after the grant, the link no longer names the granted file.
  fs::remove(root / "x/link.txt");
  fs::create_symlink(root / "outside/secret", root / "x/link.txt");
  auto checked = grants.check(p("x/link.txt"));
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("x/link.txt"), std::string::npos) << checked.error();
}

TEST_F(FileGrantsTest, TheTargetIsTheResolvedPathBeneathTheHeldFolder) {
  struct Case {
    std::string path, relative;
    vask::Links links;
  };
  const Case cases[] = {
      {p("x/link.txt"), "target.txt", vask::Links::None},  // a file grant holds the folder the link led to
      {p("x/picked.txt"), "picked.txt", vask::Links::None},
      {p("a/b/./sub/deep.txt"), "sub/deep.txt", vask::Links::Beneath},
      {p("a/b/"), "", vask::Links::Beneath},
  };
  for (const auto& c : cases) {
    auto target = grants.check(c.path);
    ASSERT_TRUE(target) << c.path;
    EXPECT_EQ(target->relative, c.relative) << c.path;
    EXPECT_EQ(target->links, c.links) << c.path;
  }
}

// What the check found is reached in the open itself: a folder swapped for a link to the outside
// after the check, or a granted file swapped for a link, cannot be opened through the target.
TEST_F(FileGrantsTest, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  struct Case {
    std::string path;     // checked while it is a plain folder or file
    std::string swapped;  // then replaced by a link to the outside
    std::string link_to;
  };
  const Case cases[] = {
      {p("a/b/sub/deep.txt"), "a/b/sub", "../../outside"},
      {p("a/b/sub/deep.txt"), "a/b/sub", (root / "outside").string()},
      {p("x/picked.txt"), "x/picked.txt", (root / "outside/secret").string()},
      {p("x/picked.txt"), "x/picked.txt", "other.txt"},  // a file grant covers that one file only
  };
  for (const auto& c : cases) {
    auto target = grants.check(c.path);
    ASSERT_TRUE(target) << c.path;
    fs::rename(root / c.swapped, root / (c.swapped + ".moved"));
    fs::create_symlink(c.link_to, root / c.swapped);
    auto fd = vask::open_beneath(target->root->get(), target->relative, O_RDONLY, target->links);
    EXPECT_FALSE(fd) << c.path << " -> " << c.link_to;
    fs::remove(root / c.swapped);
    fs::rename(root / (c.swapped + ".moved"), root / c.swapped);
    EXPECT_TRUE(vask::open_beneath(target->root->get(), target->relative, O_RDONLY, target->links)) << c.path;
  }
}

TEST(FileGrants, TheRootFolderCoversEverythingBelowIt) {
  FileGrants grants;
  EXPECT_FALSE(grants.check("/etc/hostname"));
  grants.grant("/", true);
  EXPECT_TRUE(grants.check("/etc/hostname"));
  EXPECT_TRUE(grants.check("/"));
  EXPECT_FALSE(grants.check("/etc/../etc/hostname"));
}

TEST(FileGrants, InsideComparesWholeComponents) {
  EXPECT_TRUE(vask::is_inside("/a/b", "/a/b/c"));
  EXPECT_FALSE(vask::is_inside("/a/b", "/a/bc"));
  EXPECT_FALSE(vask::is_inside("/a/b", "/a/b"));
  EXPECT_FALSE(vask::is_inside("/a/b", "/a/b/"));
  EXPECT_TRUE(vask::is_inside("/", "/a"));
}

}  // namespace
