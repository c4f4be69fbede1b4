// Prompt configurations in a temporary application data directory: sizes, trimmed names,
// replacement through a rename, links planted in the folder, and concurrent writers that never
// share a temporary file.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "desktop/prompt_configs.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Stores and reads prompt configurations through a fixture that hands both calls the same data
// directory. A successful write answers JSON null, and so does reading a name that was never
// written; failures carry a message that the tests compare in full or by its beginning. Besides
// the answers, the tests look into the folder itself to find leftover temporary files and links
// that were replaced. This text is the one message for content over the limit, whether written or
// read.
const std::string kTooLarge = "提示配置文件超过大小限制。";

class PromptConfigs : public ::testing::Test {
 protected:
  vask::CommandResult read(std::string_view name) { return vask::read_prompt_config(dir, name); }
  vask::CommandResult write(std::string_view name, std::string_view contents) {
    return vask::write_prompt_config(dir, name, contents);
  }
  // A set, so directory order does not matter, and any leftover file makes the comparison fail.
  // Iterating a folder that does not exist throws, so call this only after something has created
  // it.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
    return out;
  }
  fs::path folder() const { return tmp.path() / "prompt-configs"; }

  vask::test_support::TempDir tmp;
  // Must stay below tmp, because members are initialised in the order of declaration. It can hold
  // an error in place of a path, which lets a test simulate a data directory that could not be
  // found.
  std::expected<fs::path, std::string> dir = tmp.path();
};

TEST_F(PromptConfigs, NeverWrittenReadsAsNull) { EXPECT_EQ(read("missing.json"), json()); }

TEST_F(PromptConfigs, SizeLimitComesBeforeTheName) {
  const std::string at_limit(vask::kPromptConfigLimit, 'a');
  EXPECT_EQ(write("big.json", at_limit), json());
  EXPECT_EQ(read("big.json"), json(at_limit));
  const std::string over(vask::kPromptConfigLimit + 1, 'a');
  EXPECT_EQ(write("big.json", over), vask::CommandResult(std::unexpected(kTooLarge)));
  // Both the name and the size are bad here, and the size message wins. The last line of the test
  // shows that the name is refused on its own as well.
  EXPECT_EQ(write("Bad Name", over), vask::CommandResult(std::unexpected(kTooLarge)));
  // The refused write must leave the earlier content of the same name untouched.
  EXPECT_EQ(read("big.json"), json(at_limit));
  EXPECT_FALSE(write("Bad Name", "x"));
}

TEST_F(PromptConfigs, TrimmedNamesMeetOneFile) {
  EXPECT_EQ(write("  team-a_v2.json  ", "内容 1"), json());
  EXPECT_TRUE(fs::exists(folder() / "team-a_v2.json"));
  EXPECT_EQ(read("team-a_v2.json"), json("内容 1"));
  EXPECT_EQ(read(" team-a_v2.json\t"), json("内容 1"));
}

TEST_F(PromptConfigs, OverwriteReplacesAndLeavesNoTemporaryFile) {
  // The first text is longer on purpose: writing the second over it in place without truncation
  // would leave a tail behind.
  ASSERT_EQ(write("a.json", "first, longer text"), json());
  ASSERT_EQ(write("a.json", "second"), json());
  EXPECT_EQ(read("a.json"), json("second"));
  EXPECT_EQ(files(), std::set<std::string>{"a.json"});
}

TEST_F(PromptConfigs, FilesPlacedByHandAreCheckedOnReading) {
  fs::create_directories(folder());
  // Written directly to disk, this file bypasses the check made when writing, so reading has to
  // enforce the limit itself.
  std::ofstream(folder() / "huge.json", std::ios::binary) << std::string(vask::kPromptConfigLimit + 1, 'x');
  // The last byte opens a multi-byte UTF-8 sequence that never continues, so the content is not
  // valid UTF-8 and cannot be returned as JSON text.
  std::ofstream(folder() / "latin1.json", std::ios::binary) << "caf\xe9";
  fs::create_directory(folder() / "dir.json");
  EXPECT_EQ(read("huge.json"), vask::CommandResult(std::unexpected(kTooLarge)));
  for (auto name : {"latin1.json", "dir.json"}) {
    auto r = read(name);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().starts_with("读取提示配置失败: ")) << r.error();
  }
}

TEST_F(PromptConfigs, ALinkPlantedInTheFolderIsRefusedNotFollowed) {
  fs::create_directories(folder());
  auto secret = tmp.write("secret.txt", "not a prompt");
  fs::create_symlink(secret, folder() / "planted.json");
  fs::create_symlink("kept.json", folder() / "inside.json");  // even one that stays in the folder
  ASSERT_EQ(write("kept.json", "kept"), json());
  for (auto name : {"planted.json", "inside.json"}) {
    auto r = read(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), std::string("读取提示配置状态失败: ") + name + " 是符号链接，已拒绝");
    auto w = write(name, "overwritten");
    ASSERT_FALSE(w) << name;
    EXPECT_EQ(w.error(), std::string("替换旧提示配置失败: ") + name + " 是符号链接，已拒绝");
    // Renaming a finished file over the name would have replaced the link with a regular file, so
    // the link's survival shows that the write stopped before that step.
    EXPECT_TRUE(fs::is_symlink(folder() / name));
  }
  std::ifstream in(secret);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a prompt");
  EXPECT_EQ(read("kept.json"), json("kept"));
  EXPECT_EQ(files(), (std::set<std::string>{"inside.json", "kept.json", "planted.json"}));
}

TEST_F(PromptConfigs, ConcurrentWritersOfOneNameEachLandWhole) {
  constexpr int kWriters = 8, kRounds = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      // Each writer fills 64 KiB with its own letter, from 'a' to 'h', so a file mixed from two
      // writers can be recognised. The 8 writers make 200 writes to one name in all.
      const std::string contents(64 * 1024, static_cast<char>('a' + w));
      for (int i = 0; i < kRounds; ++i)
        if (write("shared.json", contents) != vask::CommandResult(json())) ++failures;
    });
  // All writers must be finished before the file and the folder are examined; otherwise a
  // temporary file still in use could look like a leftover.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  auto last = read("shared.json");
  ASSERT_TRUE(last && last->is_string());
  const auto& text = last->get_ref<const std::string&>();
  ASSERT_EQ(text.size(), 64u * 1024);
  // Which writer came last is not fixed, so the first letter is taken as given and every other one
  // must equal it.
  EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos) << "two writers' contents were mixed";
  EXPECT_EQ(files(), std::set<std::string>{"shared.json"});
}

TEST_F(PromptConfigs, AnUnusableDataDirectoryFailsWithItsMessage) {
  dir = std::unexpected(std::string("no HOME"));
  EXPECT_EQ(read("a.json"), vask::CommandResult(std::unexpected("获取应用数据目录失败: no HOME")));
  // Something that is not a folder where the folder should be.
  dir = tmp.write("plain-file", "x");
  auto r = write("a.json", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("创建提示配置目录失败: ")) << r.error();
}

}  // namespace
