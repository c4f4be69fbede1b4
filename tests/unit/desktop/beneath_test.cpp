// Opening beneath a held folder, with the kernel's one-step resolution and with the walk that
// stands in for it on kernels without openat2: both stay beneath the folder whatever the path
// or the links in it say; the walk also refuses links that would stay inside.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/beneath.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vask::Links;

class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::canonical(tmp.path());
    fs::create_directories(base / "root/sub");
    fs::create_directories(base / "outside");
    tmp.write("root/sub/file.txt", "in");
    tmp.write("outside/secret", "out");
    fs::create_directory_symlink("sub", base / "root/in");
    fs::create_directory_symlink("../outside", base / "root/up");
    fs::create_directory_symlink(base / "outside", base / "root/abs");
    fs::create_symlink("sub/file.txt", base / "root/flink");
    root = vask::UniqueFd(::open((base / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(root.get(), 0);
  }

  vask::test_support::TempDir tmp;
  fs::path base;
  vask::UniqueFd root;
};

TEST_F(Beneath, OnlyWhatLiesBeneathOpens) {
  struct Case {
    std::string path;
    Links links;
    bool kernel, walk;  // whether it opens
  };
  const Case cases[] = {
      {"sub/file.txt", Links::Beneath, true, true},
      {"", Links::Beneath, true, true},              // the folder itself
      {"in/file.txt", Links::Beneath, true, false},  // a link that stays inside
      {"flink", Links::Beneath, true, false},
      {"in/file.txt", Links::None, false, false},
      {"flink", Links::None, false, false},
      {"sub/../sub/file.txt", Links::Beneath, true, false},  // ".." that stays inside
      {"../outside/secret", Links::Beneath, false, false},
      {"up/secret", Links::Beneath, false, false},
      {"abs/secret", Links::Beneath, false, false},
      {(base / "outside/secret").string(), Links::Beneath, false, false},
      {"missing", Links::Beneath, false, false},
  };
  for (int flags : {O_RDONLY, O_PATH}) {
    for (const auto& c : cases) {
      EXPECT_EQ(vask::open_beneath(root.get(), c.path, flags, c.links).has_value(), c.kernel) << c.path;
      EXPECT_EQ(vask::open_beneath_walking(root.get(), c.path, flags).has_value(), c.walk) << c.path;
    }
  }
}

TEST_F(Beneath, FoldersAreMadeStepByStepAndNeverThroughALinkOut) {
  auto made = vask::make_dirs_beneath(root.get(), "new/deeper", Links::Beneath);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(base / "root/new/deeper"));
  EXPECT_TRUE(vask::make_dirs_beneath(root.get(), "in/made", Links::Beneath));
  EXPECT_TRUE(fs::is_directory(base / "root/sub/made"));
  for (auto path : {"up/made", "abs/made", "../made"}) {
    auto refused = vask::make_dirs_beneath(root.get(), path, Links::Beneath);
    EXPECT_FALSE(refused) << path;
  }
  EXPECT_FALSE(vask::make_dirs_beneath(root.get(), "in/made2", Links::None));
  EXPECT_FALSE(fs::exists(base / "outside/made"));
  EXPECT_FALSE(fs::exists(base / "made"));
  EXPECT_FALSE(fs::exists(base / "root/sub/made2"));
}

}  // namespace
