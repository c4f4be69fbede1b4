// The shipped runtime look-ups, the bun size check and the daemon's copy of the node runtime,
// on real folders in a temporary directory.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "services/runtimes.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

using TempDir = vask::test_support::TempDir;

// Creates missing parent folders first, since an output stream does not, and truncates, so a test
// can change a manifest or executable by writing it again. The stream is a temporary, so the
// content is flushed and the file closed before the next statement runs.
void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also checks that the file exists.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A resource folder with a node runtime shaped like a real one: an executable, a manifest, a
// relative link to a script, a link to a folder and a dangling link.
class RuntimeNodeCopy : public ::testing::Test {
 protected:
  // The links come last because creating a symlink does not create its parent folder; the writes
  // above them have already made bin and lib. Each target is stored as given and resolves from the
  // link's own folder, so npm in bin reaches the script by going up one level and into lib.
  void SetUp() override {
    write(shipped() / "bin" / "node", "node-v1");
    // A newly written file has no execute bits, so this mode (0750) lets the first test notice a
    // copy that carries the content over but loses the permissions.
    fs::permissions(shipped() / "bin" / "node", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    write(shipped() / "vask-runtime.json", R"({"node":"20.1.0"})");
    write(shipped() / "lib" / "node_modules" / "npm" / "bin" / "npm-cli.js", "npm");
    fs::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", shipped() / "bin" / "npm");
    fs::create_symlink("node_modules/npm", shipped() / "lib" / "npm-latest");
    fs::create_symlink("missing-target", shipped() / "lib" / "dangling");
  }

  fs::path resources() const { return temp_.path() / "resources"; }
  fs::path shipped() const { return resources() / "node-runtime" / "current"; }
  // Not created by the fixture, so a test can tell from its absence that a call wrote nothing.
  fs::path data_root() const { return temp_.path() / "data"; }
  fs::path copy() const { return data_root() / "runtime" / "node" / "current"; }
  fs::path staging() const { return data_root() / "runtime" / "node" / "current.staging"; }

  // The result has three outcomes: an error text, a success holding no path when there is nothing
  // to copy, and a success holding the path of the copy. Tests therefore check the outer value
  // before the inner one.
  std::expected<std::optional<fs::path>, std::string> sync() {
    return sync_node_runtime_copy(resources(), data_root());
  }

  TempDir temp_;
};

TEST_F(RuntimeNodeCopy, FirstStartCopiesTheTreeWithItsLinksAndModes) {
  auto result = sync();
  // The error is streamed only when the assertion fails, so error() is not called on a result that
  // holds a value.
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, copy());
  EXPECT_FALSE(fs::exists(staging()));

  EXPECT_EQ(read(copy() / "bin" / "node"), "node-v1");
  EXPECT_EQ(read(copy() / "vask-runtime.json"), R"({"node":"20.1.0"})");
  // Compared with the shipped file rather than a fixed mode, so the test follows whatever SetUp
  // chose.
  EXPECT_EQ(fs::status(copy() / "bin" / "node").permissions(), fs::status(shipped() / "bin" / "node").permissions());

  ASSERT_TRUE(fs::is_symlink(copy() / "bin" / "npm"));
  EXPECT_EQ(fs::read_symlink(copy() / "bin" / "npm"), "../lib/node_modules/npm/bin/npm-cli.js");
  EXPECT_EQ(read(copy() / "bin" / "npm"), "npm");  // the relative link resolves inside the copy
  ASSERT_TRUE(fs::is_symlink(copy() / "lib" / "npm-latest"));
  // This check follows the link, so it passes only if node_modules/npm was copied too and the link
  // resolves to it.
  EXPECT_TRUE(fs::is_directory(copy() / "lib" / "npm-latest" / "bin"));
  // fs::exists would be false here because it follows the link to a missing target. The link
  // itself has to be examined, and the copy has to recreate it rather than open what it points to.
  ASSERT_TRUE(fs::is_symlink(copy() / "lib" / "dangling"));
  EXPECT_EQ(fs::read_symlink(copy() / "lib" / "dangling"), "missing-target");
}

TEST_F(RuntimeNodeCopy, SameVersionLeavesTheCopyAlone) {
  ASSERT_TRUE(sync().has_value());
  // The shipped tree has no such file, so it survives only if the existing copy is neither
  // replaced nor cleared.
  write(copy() / "marker", "kept");

  auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read(copy() / "marker"), "kept");
}

TEST_F(RuntimeNodeCopy, NewVersionReplacesTheOldCopyAndClearsStaging) {
  ASSERT_TRUE(sync().has_value());
  write(copy() / "marker", "old");
  // Content already lying in staging must not block the next copy or remain there afterwards.
  write(staging() / "half-done", "left by an interrupted copy");
  write(shipped() / "vask-runtime.json", R"({"node":"20.2.0"})");
  write(shipped() / "bin" / "node", "node-v2");

  auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read(copy() / "vask-runtime.json"), R"({"node":"20.2.0"})");
  EXPECT_EQ(read(copy() / "bin" / "node"), "node-v2");
  // Shows that the old tree was replaced as a whole: copying new files over it would have left the
  // marker in place.
  EXPECT_FALSE(fs::exists(copy() / "marker"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_TRUE(fs::is_symlink(copy() / "bin" / "npm"));
}

TEST_F(RuntimeNodeCopy, CopyIsRedoneOnlyWhenManifestsDifferOrNodeIsMissing) {
  // An empty manifest means that side has no manifest file. The expected outcome is read from a
  // marker placed in the copy. For example, shipped "{\"v\":1}\n" (8 bytes) against "{\"v\":1}" (7
  // bytes) is equal as JSON yet must replace the copy, so the manifests are compared as text.
  struct Case {
    const char* name;
    std::optional<std::string> shipped_manifest;
    std::optional<std::string> copy_manifest;
    bool copy_has_node;
    bool replaced;
  };
  const Case cases[] = {
      {"equal manifests", "{\"v\":1}", "{\"v\":1}", true, false},
      {"both manifests absent", std::nullopt, std::nullopt, true, false},
      {"equal manifests, bin/node deleted", "{\"v\":1}", "{\"v\":1}", false, true},
      {"different manifests", "{\"v\":2}", "{\"v\":1}", true, true},
      {"manifests differ only in white space", "{\"v\":1}\n", "{\"v\":1}", true, true},
      {"copy lacks its manifest", "{\"v\":1}", std::nullopt, true, true},
      {"shipped runtime lacks its manifest", std::nullopt, "{\"v\":1}", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the copy forces a full rebuild whatever manifests the previous row left. The row's
    // manifests are set only after that first sync, which would otherwise bring the shipped one
    // across.
    fs::remove_all(copy());
    ASSERT_TRUE(sync().has_value());
    write(copy() / "marker", "old");
    // Removing a file that is already absent is not an error, so a row may follow one that left no
    // manifest.
    fs::remove(shipped() / "vask-runtime.json");
    fs::remove(copy() / "vask-runtime.json");
    if (c.shipped_manifest) write(shipped() / "vask-runtime.json", *c.shipped_manifest);
    if (c.copy_manifest) write(copy() / "vask-runtime.json", *c.copy_manifest);
    if (!c.copy_has_node) fs::remove(copy() / "bin" / "node");

    auto result = sync();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fs::exists(copy() / "marker"), !c.replaced);
    // Holds for replaced and untouched copies alike; in the row that deletes bin/node, the second
    // sync has to bring it back.
    EXPECT_TRUE(fs::exists(copy() / "bin" / "node"));
  }
}

TEST_F(RuntimeNodeCopy, FailedCopyKeepsThePreviousCopy) {
  ASSERT_TRUE(sync().has_value());
  // The changed manifest makes the sync attempt a new copy; with equal ones it would leave the old
  // copy alone and never meet the pipe.
  write(shipped() / "vask-runtime.json", R"({"node":"21.0.0"})");
  // A pipe cannot be copied as a file, whoever runs the test (permissions don't stop root).
  ASSERT_EQ(::mkfifo((shipped() / "lib" / "pipe").c_str(), 0600), 0);

  auto result = sync();
  ASSERT_FALSE(result.has_value());
  // The error text has to name the entry that could not be copied.
  EXPECT_NE(result.error().find("pipe"), std::string::npos) << result.error();
  // Both the manifest and the executable are still the old ones, so a failed attempt must not
  // leave a mixture of versions in the live folder.
  EXPECT_EQ(read(copy() / "vask-runtime.json"), R"({"node":"20.1.0"})");
  EXPECT_EQ(read(copy() / "bin" / "node"), "node-v1");

  // The next start tries again and succeeds once the shipped tree is sound.
  fs::remove(shipped() / "lib" / "pipe");
  auto retried = sync();
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_EQ(read(copy() / "vask-runtime.json"), R"({"node":"21.0.0"})");
  EXPECT_FALSE(fs::exists(staging()));
}

// A missing input counts as success without a path, not as an error, whether the data root, the
// resource folder or the shipped runtime inside it is absent.
TEST_F(RuntimeNodeCopy, NothingToDoWithoutShippedRuntimeOrDataRoot) {
  auto no_root = sync_node_runtime_copy(resources(), std::nullopt);
  ASSERT_TRUE(no_root.has_value());
  EXPECT_FALSE(no_root->has_value());

  auto no_resources = sync_node_runtime_copy(std::nullopt, data_root());
  ASSERT_TRUE(no_resources.has_value());
  EXPECT_FALSE(no_resources->has_value());

  auto nothing_shipped = sync_node_runtime_copy(temp_.path() / "elsewhere", data_root());
  ASSERT_TRUE(nothing_shipped.has_value());
  EXPECT_FALSE(nothing_shipped->has_value());
  EXPECT_FALSE(fs::exists(data_root()));
}

TEST(RuntimeLookups, ShippedFoldersOnlyWhenPresent) {
  TempDir temp;
  EXPECT_EQ(bundled_node_runtime_resource_dir(temp.path()), std::nullopt);
  EXPECT_EQ(bundled_engine_assets_dir(temp.path()), std::nullopt);
  EXPECT_EQ(bundled_node_runtime_resource_dir(std::nullopt), std::nullopt);
  EXPECT_EQ(bundled_engine_assets_dir(std::nullopt), std::nullopt);

  // The folders stay empty: their presence alone is enough for the look-ups.
  fs::create_directories(temp.path() / "node-runtime" / "current");
  fs::create_directories(temp.path() / "engine-assets" / "current");
  EXPECT_EQ(bundled_node_runtime_resource_dir(temp.path()), temp.path() / "node-runtime" / "current");
  EXPECT_EQ(bundled_engine_assets_dir(temp.path()), temp.path() / "engine-assets" / "current");
}

TEST(RuntimeLookups, BunOnlyWhenItsSizeMatchesTheManifest) {
  struct Case {
    const char* name;
    std::optional<std::string> exe;       // content of bun-runtime/bun
    std::optional<std::string> manifest;  // content of bun-runtime/vask-bun-runtime.json
    bool found;
  };
  // The size must be a non-negative JSON integer equal to the file's byte count. "12345678" has 8
  // bytes, so 8 matches, while 8.0 and "8" are refused despite naming the same amount. Zero is a
  // valid size and matches an empty file.
  const Case cases[] = {
      {"size matches", "12345678", R"({"exeSize":8,"version":"1.1"})", true},
      {"empty executable of size 0", "", R"({"exeSize":0})", true},
      {"one byte larger than exeSize", "123456789", R"({"exeSize":8})", false},
      {"one byte smaller than exeSize", "1234567", R"({"exeSize":8})", false},
      {"manifest missing", "12345678", std::nullopt, false},
      {"manifest not JSON", "12345678", "exeSize=8", false},
      {"manifest not an object", "12345678", "8", false},
      {"no exeSize", "12345678", R"({"size":8})", false},
      {"exeSize as text", "12345678", R"({"exeSize":"8"})", false},
      {"exeSize negative", "12345678", R"({"exeSize":-8})", false},
      {"exeSize fractional", "12345678", R"({"exeSize":8.0})", false},
      {"executable missing", std::nullopt, R"({"exeSize":8})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps files of an earlier row from standing in for ones this row
    // leaves out.
    TempDir temp;
    const fs::path folder = temp.path() / "bun-runtime";
    fs::create_directories(folder);
    if (c.exe) write(folder / "bun", *c.exe);
    if (c.manifest) write(folder / "vask-bun-runtime.json", *c.manifest);
    const auto found = shipped_bun_executable(temp.path());
    EXPECT_EQ(found.has_value(), c.found);
    // A failed EXPECT does not end the test, so the optional is checked again before it is
    // dereferenced.
    if (c.found && found) {
      EXPECT_EQ(*found, folder / "bun");
    }
  }
  EXPECT_EQ(shipped_bun_executable(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vask
