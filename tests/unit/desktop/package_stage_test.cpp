// Unpacking a downloaded package: a good one lands whole, a hostile one is refused and writes
// nothing outside its staging folder.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/package_stage.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using vask::test_support::TempDir;

// Builds gzip-compressed tar archives in memory with libarchive and unpacks them into a new
// staging folder. Each archive is described as a list of entries whose defaults make a plain 0644
// file, so a test states only what differs. Entries are written in list order, which matters where
// a link must come before a file that goes through it. After unpacking, the tests compare the
// error text and the names found on disk. The last test covers swapping two folders in place.
struct Entry {
  std::string name;
  mode_t type = AE_IFREG;
  mode_t mode = 0644;
  std::string content;
  std::string link;      // symlink target
  std::string hardlink;  // hard link to this name
};

// Satisfies the rule that names vask-desktop as the required executable. Hostile packages include
// it so that the refusal comes from their other entry, not from a missing program.
Entry exe() { return {.name = "vask-desktop", .mode = 0755, .content = "#!/bin/sh\n"}; }

std::vector<uint8_t> tar_gz(const std::vector<Entry>& entries) {
  // libarchive writes into this buffer and cannot enlarge it, so a compressed package must fit in
  // 1 MiB.
  std::vector<uint8_t> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_filetype(ae, e.type);
    archive_entry_set_perm(ae, e.mode);
    // The header states the size before any data follows, so it must match what is written below.
    // A hard link carries no data of its own and gets neither size nor body.
    if (e.type == AE_IFREG && e.hardlink.empty()) archive_entry_set_size(ae, e.content.size());
    if (!e.link.empty()) archive_entry_set_symlink(ae, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(ae, e.hardlink.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(ae, makedev(1, 3));
    archive_write_header(a, ae);
    if (!e.content.empty() && e.hardlink.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(ae);
  }
  // Closing writes the end of the tar and flushes the gzip stream, so the final count in used is
  // known only now. The buffer must not be resized earlier, because libarchive still writes to its
  // memory.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// Sorted, because directory iteration has no fixed order. The iterator does not descend through
// symbolic links, so a link to a folder appears as one name: "current" is listed,
// "current/data.txt" is not.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(e.path().lexically_relative(dir).string());
  std::ranges::sort(names);
  return names;
}

TEST(PackageStage, UnpacksFilesFoldersAndInsideLinks) {
  TempDir root;
  auto staging = platform::make_staging_dir(root.path() / "install");
  ASSERT_TRUE(staging) << staging.error();
  // Staging lies beside the installation folder, not inside it. Sharing a parent normally puts
  // both on one file system, which renaming between them requires.
  EXPECT_EQ(staging->parent_path(), root.path());
  // Covers the harmless forms that must not be refused: a leading "./", which vanishes from the
  // listing, and a link with ".." that stays inside. lib/up points to ../vask-desktop, one step up
  // from lib, which is the staging folder itself.
  auto pkg = tar_gz({exe(),
                     {.name = "./vask-package-files", .content = "vask-desktop\n"},
                     {.name = "lib", .type = AE_IFDIR, .mode = 0755},
                     {.name = "lib/data.txt", .content = "data"},
                     {.name = "current", .type = AE_IFLNK, .mode = 0777, .link = "lib"},
                     {.name = "lib/up", .type = AE_IFLNK, .mode = 0777, .link = "../vask-desktop"}});
  auto r = platform::unpack_package(pkg, *staging, {.required_executable = "vask-desktop"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(listing(*staging), (std::vector<std::string>{"current", "lib", "lib/data.txt", "lib/up", "vask-desktop",
                                                         "vask-package-files"}));
  EXPECT_TRUE(fs::status(*staging / "vask-desktop").permissions() == (fs::perms(0755)));
  EXPECT_EQ(fs::read_symlink(*staging / "current"), "lib");
}

TEST(PackageStage, RefusesHostilePackagesWithoutWritingOutside) {
  const std::string big(4096, 'x');
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* text;
    // A case that sets its own limits replaces this whole value, so it has to name the required
    // executable again.
    platform::PackageRules rules = {.required_executable = "vask-desktop"};
  };
  // In the deep link case, a/b points to ../../x: the first step up from a reaches the staging
  // folder and the second leaves it. The size case counts the total: the big file's 4096 bytes
  // equal the limit, and the 10 bytes of the executable bring the sum to 4106. The folder case has
  // mode 0755, so execute bits alone do not make an executable.
  std::vector<Case> cases = {
      {"parent name", {exe(), {.name = "../x", .content = "x"}}, "leaving"},
      {"inner parent name", {exe(), {.name = "lib/../../x", .content = "x"}}, "leaving"},
      {"absolute name", {exe(), {.name = "/tmp/vask-stage-abs", .content = "x"}}, "absolute"},
      {"link to /etc", {exe(), {.name = "etc", .type = AE_IFLNK, .mode = 0777, .link = "/etc"}}, "links outside"},
      {"escaping link, then an entry through it",
       {exe(),
        {.name = "out", .type = AE_IFLNK, .mode = 0777, .link = "../outside"},
        {.name = "out/x", .content = "x"}},
       "links outside"},
      {"deep escaping link",
       {exe(), {.name = "a/b", .type = AE_IFLNK, .mode = 0777, .link = "../../x"}},
       "links outside"},
      {"hard link", {exe(), {.name = "copy", .hardlink = "vask-desktop"}}, "hard link"},
      {"device", {exe(), {.name = "null", .type = AE_IFCHR, .mode = 0666}}, "special file"},
      {"fifo", {exe(), {.name = "pipe", .type = AE_IFIFO, .mode = 0644}}, "special file"},
      {"setuid", {{.name = "vask-desktop", .mode = 04755, .content = "x"}}, "setuid"},
      {"setgid", {exe(), {.name = "tool", .mode = 02755, .content = "x"}}, "setuid"},
      {"no executable", {{.name = "other", .mode = 0755, .content = "x"}}, "no executable"},
      {"executable not executable", {{.name = "vask-desktop", .mode = 0644, .content = "x"}}, "no executable"},
      {"executable is a folder", {{.name = "vask-desktop", .type = AE_IFDIR, .mode = 0755}}, "no executable"},
      {"too many entries",
       {exe(), {.name = "a", .content = "a"}, {.name = "b", .content = "b"}},
       "too many",
       {.max_entries = 2, .required_executable = "vask-desktop"}},
      {"too large",
       {exe(), {.name = "big", .content = big}},
       "larger",
       {.max_bytes = 4096, .required_executable = "vask-desktop"}},
  };
  for (const auto& c : cases) {
    // A new root for each case, so that files left by one cannot hide or cause a failure in the
    // next.
    TempDir root;
    auto staging = platform::make_staging_dir(root.path() / "install");
    ASSERT_TRUE(staging);
    auto r = platform::unpack_package(tar_gz(c.entries), *staging, c.rules);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.text), std::string::npos) << c.what << ": " << r.error();
    // Staging is the only thing created under the root, so its name must sort first and begin
    // every other name. An entry such as ../x would appear here as a plain "x".
    EXPECT_EQ(listing(root.path()).front(), staging->filename().string()) << c.what;
    for (const auto& name : listing(root.path()))
      EXPECT_TRUE(name.starts_with(staging->filename().string())) << c.what << " wrote " << name;
    // The absolute name points outside the temporary root, where the listing cannot see it, so it
    // needs its own check.
    EXPECT_FALSE(fs::exists("/tmp/vask-stage-abs")) << c.what;
  }
}

TEST(PackageStage, RefusesWhatIsNotAGzipTar) {
  TempDir root;
  auto staging = platform::make_staging_dir(root.path() / "install");
  const std::string junk = "not a package at all";
  // Passes the text as raw bytes with its length. The rules keep their defaults, since the input
  // should fail before any entry is read.
  auto r = platform::unpack_package({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}, *staging, {});
  EXPECT_FALSE(r);
}

TEST(PackageStage, ExchangeSwapsTwoFoldersAndHasNoFallback) {
  TempDir root;
  fs::create_directory(root.path() / "old");
  fs::create_directory(root.path() / "new");
  root.write("old/marker", "old");
  root.write("new/marker", "new");
  ASSERT_TRUE(platform::exchange_folders(root.path() / "new", root.path() / "old"));
  // The path is the old one but the content must be the new one, which shows that the folders
  // changed places and were not merged.
  std::ifstream marker(root.path() / "old/marker");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "new");
  // A missing side is an error, never a rename that would leave nothing behind.
  auto r = platform::exchange_folders(root.path() / "new", root.path() / "gone");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
  // Since the first exchange, this folder holds what was in "old". The failed second call must
  // leave it where it is.
  EXPECT_TRUE(fs::exists(root.path() / "new/marker"));
}

}  // namespace
