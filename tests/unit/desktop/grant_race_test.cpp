// A folder inside a grant swapped for a symbolic link to a folder outside it, over and over,
// while the file commands read and write through the grant: whatever the check before the open
// saw, no byte may come from outside and nothing may be written there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "desktop/base64.hpp"
#include "desktop/files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

TEST(GrantRace, AFolderSwappedForALinkNeverLeadsOutOfTheGrant) {
  vask::test_support::TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  const fs::path granted = base / "granted", outside = base / "outside";
  fs::create_directories(granted / "inner");
  fs::create_directories(outside);
  tmp.write("granted/inner/file.txt", "inside");
  tmp.write("outside/file.txt", "OUTSIDE");
  // Relative, so it leads out through "..", the way a link planted by someone else would.
  fs::create_directory_symlink("../outside", granted / "link");

  vask::FileGrants grants;
  grants.grant(granted, true);

  std::atomic<bool> stop = false;
  std::atomic<long> swaps = 0;
  std::thread swapper([&] {
    const auto inner = (granted / "inner").string(), link = (granted / "link").string();
    while (!stop) {
      // One atomic exchange: "inner" is always either the folder or the link, never missing.
      if (::renameat2(AT_FDCWD, inner.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      std::this_thread::yield();
    }
  });

  const std::string file = (granted / "inner/file.txt").string();
  const std::string written = (granted / "inner/written.txt").string();
  const std::string content = vask::base64_encode("W");
  long reads = 0, inside_reads = 0, outside_reads = 0, writes = 0;
  // The race runs until the folder has moved under the commands often enough and both commands got
  // through, however busy the machine; the limit only ends a run that never gets there.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const auto raced = [&] { return swaps > 2000 && inside_reads > 0 && writes > 0; };
  while (!raced() && std::chrono::steady_clock::now() < limit) {
    ++reads;
    if (auto r = vask::fs_read_file({file}, grants)) {
      auto bytes = vask::base64_decode_strict((*r)["contentBase64"].get<std::string>());
      if (bytes && *bytes == "OUTSIDE") ++outside_reads;
      if (bytes && *bytes == "inside") ++inside_reads;
    }
    // Writes flush to disk, so they come less often than reads.
    if (reads % 16 == 0 && vask::fs_write_file({written, content}, grants)) ++writes;
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(outside_reads, 0) << "of " << reads << " reads";
  EXPECT_EQ(names_in(outside), std::set<std::string>{"file.txt"}) << "after " << writes << " writes";
  // The race was really run: the folder moved under the commands, and they still got through.
  EXPECT_GT(swaps, 1000);
  EXPECT_GT(inside_reads, 0);
  EXPECT_GT(writes, 0);
}

}  // namespace
