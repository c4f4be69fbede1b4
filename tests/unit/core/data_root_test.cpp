/*
 * Checks how paths are derived from environment variables: the data root, the daemon's token file,
 * the executables and folders that count as owned, the runtime folders, prompt configuration files
 * and the application data folder. Variables come from a made-up snapshot built by env_of, not
 * from the process environment. Table tests name the failing row through SCOPED_TRACE. Where
 * links, modes or a blocked name matter, real directories are built under a TempDir, which removes
 * them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/data_root.hpp"
#include "core_test_support.hpp"
#include "platform/paths.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::TempDir;

// The path is joined to the working directory unless it is absolute, then dots and repeated
// slashes are resolved as text. Four .. steps from /w/x pass the root and stay at /, and a
// trailing slash is dropped.
TEST(Absolute, LexicalNormalisation) {
  struct Case {
    fs::path cwd, path, expected;
  };
  const std::vector<Case> cases = {
      {"/w", "/../a", "/a"},
      {"/w", "a/./b/../c", "/w/a/c"},
      {"/w/x", "../../../..", "/"},
      {"/w", "a//b/", "/w/a/b"},
      {"/w", ".", "/w"},
      {"/w/./x/", "", "/w/x"},
      {"/w", "/abs/../other/./f", "/other/f"},
      // Lexical: a symbolic link is never followed, whatever the path names.
      {"/proc/self", "../x", "/proc/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd.string() + " + " + c.path.string());
    auto made = absolute(c.cwd, c.path);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(made->string(), c.expected.string());
  }
  EXPECT_FALSE(absolute("", "").has_value());
}

// The result has two layers: the outer one reports an error, the inner one is empty when neither
// source gives a folder. An override is the data root itself, so ../v/./x from /w/d gives /w/v/x,
// while a home gets .tond appended.
TEST(ResolveDataRoot, OverrideThenHome) {
  struct Case {
    std::string what;
    std::optional<std::string> override_value;
    std::optional<fs::path> home;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"override of spaces only is ignored", "   ", fs::path("/h"), "/h/.tond"},
      {"relative override with ..", "../v/./x", fs::path("/h"), "/w/v/x"},
      {"override trimmed", " /abs/root\u3000", std::nullopt, "/abs/root"},
      {"empty home still counts", std::nullopt, fs::path(""), "/w/d/.tond"},
      {"relative home", std::nullopt, fs::path("me"), "/w/d/me/.tond"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"blank override and no home", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = resolve_data_root(c.override_value, c.home, "/w/d");
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ(root->has_value(), c.expected.has_value());
    if (*root && c.expected) {
      EXPECT_EQ((*root)->string(), *c.expected);
    }
  }
}

TEST(DataRootDir, FirstSetCandidateWins) {
  // The row with an empty variable resolves against the directory the test runs in, so that has to
  // be looked up.
  const auto cwd = platform::current_dir();
  ASSERT_TRUE(cwd);
  struct Case {
    std::string what;
    std::map<std::string, std::string> vars;
    std::optional<fs::path> expected;
  };
  // A blank or non-UTF-8 VASK_HOME is passed over, whereas an empty VASK_DESKTOP_HOME still counts
  // and yields .tond in the working directory.
  const std::vector<Case> cases = {
      {"VASK_HOME", {{"VASK_HOME", "/v"}, {"VASK_DESKTOP_HOME", "/d"}}, fs::path("/v")},
      {"VASK_HOME of spaces", {{"VASK_HOME", "  "}, {"HOME", "/h"}}, fs::path("/h/.tond")},
      {"VASK_HOME not text", {{"VASK_HOME", "/v\xff"}, {"HOME", "/h"}}, fs::path("/h/.tond")},
      {"desktop home before HOME", {{"VASK_DESKTOP_HOME", "/d"}, {"HOME", "/h"}}, fs::path("/d/.tond")},
      {"builder home", {{"VASK_BUILDER_HOME", "/b"}, {"TOND_DESKTOP_HOME", "/t"}}, fs::path("/b/.tond")},
      {"tond desktop home", {{"TOND_DESKTOP_HOME", "/t"}, {"TOND_BUILDER_HOME", "/tb"}}, fs::path("/t/.tond")},
      {"tond builder home", {{"TOND_BUILDER_HOME", "/tb"}, {"HOME", "/h"}}, fs::path("/tb/.tond")},
      {"USERPROFILE last", {{"USERPROFILE", "/u"}}, fs::path("/u/.tond")},
      {"empty VASK_DESKTOP_HOME counts", {{"VASK_DESKTOP_HOME", ""}, {"HOME", "/h"}}, *cwd / ".tond"},
      {"nothing set", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vask_data_root_dir(env_of(c.vars)), c.expected);
  }
}

// The variable is trimmed and made absolute: /x/../tok becomes /tok. When blank it falls back to
// the data root, and with no home either the result is empty.
TEST(DaemonLocalTokenPath, VariableElseDataRoot) {
  const auto cwd = platform::current_dir();
  ASSERT_TRUE(cwd);
  EXPECT_EQ(daemon_local_token_path(env_of({{"VASK_DAEMON_LOCAL_TOKEN_PATH", " /x/../tok "}, {"HOME", "/h"}})),
            fs::path("/tok"));
  EXPECT_EQ(daemon_local_token_path(env_of({{"VASK_DAEMON_LOCAL_TOKEN_PATH", "rel/tok"}})), *cwd / "rel/tok");
  EXPECT_EQ(daemon_local_token_path(env_of({{"VASK_DAEMON_LOCAL_TOKEN_PATH", "  "}, {"HOME", "/h"}})),
            fs::path("/h/.tond/daemon-local-token"));
  EXPECT_EQ(daemon_local_token_path(env_of({})), std::nullopt);
}

TEST(OwnershipRoots, WhatWeInstallBesideTheProgramAndTheDataRoot) {
  const std::vector<fs::path> shipped = {
      "vask-engine", "vask-daemon", "vask", "rud", "oauth-worker", "node-runtime/current/bin/node", "bun-runtime/bun"};
  EXPECT_EQ(installed_executables(DesktopEnvironment::Stable), shipped);
  EXPECT_EQ(installed_executables(DesktopEnvironment::Beta), shipped);
  auto dev = shipped;
  // Position 5 is just after oauth-worker; the comparison covers order as well as content.
  dev.insert(dev.begin() + 5, {"vask-account", "vask-server"});
  EXPECT_EQ(installed_executables(DesktopEnvironment::Dev), dev);

  // Reached through a link, with a runtime folder that is itself a link: compared as /proc shows
  // the running executables, every link resolved; what does not exist stays as written.
  TempDir tmp;
  const fs::path real = fs::canonical(tmp.path()) / "real";
  fs::create_directories(real / "node-runtime" / "v20" / "bin");
  fs::create_directory_symlink("v20", real / "node-runtime" / "current");
  fs::create_directory_symlink(real, tmp.path() / "link");
  // The folder is given through link and node through current, and both must come back as real
  // paths, node's by way of v20. vask-daemon does not exist there, so only its parent is resolved.
  const auto roots = ownership_roots(tmp.path() / "link", {"vask-daemon", "node-runtime/current/bin/node"}, "/h/.tond");
  EXPECT_EQ(roots, (OwnershipRoots{{(real / "vask-daemon").string(), (real / "node-runtime/v20/bin/node").string()},
                                   {"/h/.tond"}}));
  EXPECT_EQ(ownership_roots(std::nullopt, {"vask-daemon"}, std::nullopt), OwnershipRoots{});

  // The program's folder itself is never a root.
  const auto exe = platform::current_exe();
  ASSERT_TRUE(exe);
  const auto running = vask_ownership_roots(env_of({{"HOME", "/h"}}));
  EXPECT_EQ(running.folders, std::vector<std::string>{"/h/.tond"});
  ASSERT_EQ(running.executables.size(), shipped.size());
  EXPECT_EQ(running.executables.front(), (exe->parent_path() / "vask-engine").string());
  EXPECT_TRUE(vask_ownership_roots(env_of({{"VASK_HOME", "/data/\xff"}})).folders.empty()) << "VASK_HOME must be text";
  // Unlike VASK_HOME, a HOME that is not UTF-8 is still used, with the bad byte replaced by
  // U+FFFD.
  EXPECT_EQ(vask_ownership_roots(env_of({{"HOME", "/h\xff"}})).folders, std::vector<std::string>{"/h\uFFFD/.tond"});
  EXPECT_EQ(vask_ownership_roots(env_of({{"VASK_DESKTOP_ENV", "dev"}})).executables.size(), dev.size());
}

TEST(SidecarRuntimeDir, CreatesTheFolderWithItsParents) {
  TempDir tmp;
  const fs::path app = tmp.path() / "app-data" / "com.example";
  // umask returns the old value only while setting a new one, so the old one is put back straight
  // away.
  const mode_t mask = ::umask(0);
  ::umask(mask);

  auto dir = sidecar_runtime_dir(app, "vask-daemon");
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(*dir, app / "vask-daemon");
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // With a mask of 022 this expects 0755: the folder gets no narrower mode of its own.
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
  EXPECT_TRUE(sidecar_runtime_dir(app, "vask-daemon").has_value()) << "an existing folder is fine";

  tmp.write("app-data/com.example/vask-engine", "a file in the way");
  EXPECT_FALSE(sidecar_runtime_dir(app, "vask-engine").has_value());
  EXPECT_EQ(sidecar_runtime_dir(std::unexpected(std::string("no home")), "vask-engine").error(), "no home");
}

// Names are trimmed first. Emptiness and excess length give one error text, wrong characters or
// suffix the other.
TEST(PromptConfigPath, NameRules) {
  const std::string invalid = "提示配置文件名无效。";
  const std::string rule = "提示配置文件名只能使用小写字母、数字、横线、下划线和 .json 后缀。";
  // 91 letters and the 5 characters of .json make 96, the longest accepted name; one more letter
  // gives 97 and is refused.
  const std::string longest = std::string(91, 'a') + ".json";
  const std::string too_long = std::string(92, 'a') + ".json";
  ASSERT_EQ(longest.size(), 96u);
  struct Case {
    std::string name;
    std::string expected;  // the file name under prompt-configs, or the error text
  };
  // Single dots inside a name are fine, as in a_b.v2.json, but a..json is refused, and so are
  // separators that would lead out of prompt-configs.
  const std::vector<Case> cases = {
      {"my-config.json", "my-config.json"},
      {"a_b.v2.json", "a_b.v2.json"},
      {".json", ".json"},
      {" a.json ", "a.json"},
      {"\u3000a.json\t", "a.json"},
      {longest, longest},
      {too_long, invalid},
      {"", invalid},
      {"    ", invalid},
      {"A.json", rule},
      {"a.txt", rule},
      {"a.json.bak", rule},
      {"a..json", rule},
      {"../a.json", rule},
      {"a/b.json", rule},
      {"a\\b.json", rule},
      {"a b.json", rule},
      {"配置.json", rule},
  };
  const fs::path app = "/data/com.example";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = prompt_config_path(app, c.name);
    if (path)
      EXPECT_EQ(*path, app / "prompt-configs" / c.expected);
    else
      EXPECT_EQ(path.error(), c.expected);
  }
}

// With no data directory, a valid name reports that failure, while a bad name reports the name
// rule and the directory error does not show.
TEST(PromptConfigPath, NameCheckedBeforeTheDataDirectory) {
  const std::expected<fs::path, std::string> missing = std::unexpected(std::string("no HOME"));
  EXPECT_EQ(prompt_config_path(missing, "a.json").error(), "获取应用数据目录失败: no HOME");
  EXPECT_EQ(prompt_config_path(missing, "A.json").error(),
            "提示配置文件名只能使用小写字母、数字、横线、下划线和 .json 后缀。");
}

// A relative or empty XDG_DATA_HOME is ignored in favour of .local/share under HOME. An empty HOME
// counts as missing here, unlike the home passed to resolve_data_root.
TEST(AppDataDir, XdgDataHomeThenHome) {
  EXPECT_EQ(platform::app_data_dir(env_of({{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}), "com.example").value(),
            fs::path("/x/com.example"));
  EXPECT_EQ(platform::app_data_dir(env_of({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}), "com.example").value(),
            fs::path("/h/.local/share/com.example"));
  EXPECT_EQ(platform::app_data_dir(env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}), "id").value(),
            fs::path("/h/.local/share/id"));
  EXPECT_FALSE(platform::app_data_dir(env_of({{"HOME", ""}}), "id").has_value());
  EXPECT_FALSE(platform::app_data_dir(env_of({}), "id").has_value());
}

}  // namespace
}  // namespace vask
