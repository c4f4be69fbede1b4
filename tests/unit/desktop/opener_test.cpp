// The default opener against stub launchers in a folder that is the whole PATH: each stub records
// its name and every argument it received, and exits with the status it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/opener.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

class Launchers {
 public:
  Launchers() {
    fs::create_directories(bin());
    fs::create_directories(work());
  }
  // A launcher that records its arguments, one "<arg>" line each, and exits with `status`.
  void stub(const std::string& name, int status = 0) {
    write_script(name, "#!/bin/sh\n{ echo '" + name + "'; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } >> '" +
                           record().string() + "'\nexit " + std::to_string(status) + "\n");
  }
  // A launcher whose interpreter is missing: found on PATH, but it cannot start.
  void broken(const std::string& name) { write_script(name, "#!/nonexistent/interpreter\n"); }

  std::expected<void, std::string> open(const std::string& target, bool wsl = false) {
    return platform::open_with_default_opener(target, {bin().string(), {"PATH=" + bin().string()}, wsl});
  }
  std::string recorded() const {
    std::ifstream in(record());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path work() const { return tmp.path() / "work"; }
  fs::path write(const std::string& name, const std::string& content, fs::perms mode = fs::perms(0644)) const {
    auto file = work() / name;
    std::ofstream(file, std::ios::binary) << content;
    fs::permissions(file, mode);
    return file;
  }

 private:
  fs::path bin() const { return tmp.path() / "bin"; }
  fs::path record() const { return tmp.path() / "record"; }
  void write_script(const std::string& name, const std::string& text) {
    std::ofstream(bin() / name) << text;
    fs::permissions(bin() / name, fs::perms(0755));
  }
  vask::test_support::TempDir tmp;
};

TEST(Opener, XdgOpenMissingFallsToGioOpen) {
  Launchers l;
  l.stub("gio");
  l.stub("kde-open");
  EXPECT_TRUE(l.open("https://example.com/a"));
  EXPECT_EQ(l.recorded(), "gio\n<open>\n<https://example.com/a>\n");
}

TEST(Opener, TheFirstLauncherThatStartsDecides) {
  Launchers l;
  l.stub("xdg-open", 4);
  l.stub("gio");
  auto r = l.open("https://example.com/a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xdg-open exited with status 4");
  EXPECT_EQ(l.recorded(), "xdg-open\n<https://example.com/a>\n") << "gio must not run after xdg-open started";
}

TEST(Opener, ALauncherThatCannotStartIsSkipped) {
  Launchers l;
  l.broken("xdg-open");
  l.stub("gnome-open");
  EXPECT_TRUE(l.open("mailto:a@example.com"));
  EXPECT_EQ(l.recorded(), "gnome-open\n<mailto:a@example.com>\n");
}

TEST(Opener, NoLauncherGivesTheLastStartError) {
  Launchers l;
  auto r = l.open("https://example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "kde-open: No such file or directory");
}

TEST(Opener, OnWslViewComesFirst) {
  Launchers l;
  l.stub("wslview");
  l.stub("xdg-open");
  EXPECT_TRUE(l.open("https://example.com", true));
  EXPECT_EQ(l.recorded(), "wslview\n<https://example.com>\n");
}

TEST(Opener, TheTargetStaysOneArgumentWhateverItHolds) {
  Launchers l;
  l.stub("xdg-open");
  const std::string target = "https://example.com/a b;$(touch pwned) `id` | cat & \"q\" 'x'";
  ASSERT_TRUE(l.open(target));
  EXPECT_EQ(l.recorded(), "xdg-open\n<" + target + ">\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(Opener, FoldersAndPlainFilesOpen) {
  Launchers l;
  l.stub("xdg-open");
  auto doc = l.write("notes.txt", "text");
  ASSERT_TRUE(l.open(l.work().string()));
  ASSERT_TRUE(l.open(doc.string()));
  ASSERT_TRUE(l.open("file://" + doc.string()));
  EXPECT_EQ(l.recorded(), "xdg-open\n<" + l.work().string() + ">\nxdg-open\n<" + doc.string() + ">\nxdg-open\n<file://" +
                              doc.string() + ">\n");
}

TEST(Opener, RefusedTargetsNeverReachALauncher) {
  Launchers l;
  l.stub("xdg-open");
  auto tool = l.write("tool.sh", "#!/bin/sh\n", fs::perms(0700));
  auto group_exec = l.write("group-exec", "x", fs::perms(0610));
  auto entry = l.write("app.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
  auto upper = l.write("APP.DESKTOP", "[Desktop Entry]\n");
  fs::create_symlink(tool, l.work() / "innocent.txt");
  struct Case {
    std::string target, reason;
  };
  const Case cases[] = {
      {"-x", "may not begin with \"-\""},
      {"--help", "may not begin with \"-\""},
      {tool.string(), "executable"},
      {group_exec.string(), "executable"},
      {"file://" + tool.string(), "executable"},
      {"file://localhost" + tool.string(), "executable"},
      {(l.work() / "innocent.txt").string(), "executable"},  // a link to an executable
      {entry.string(), "desktop entry"},
      {"file://" + entry.string(), "desktop entry"},
      {upper.string(), "desktop entry"},
      {"file://elsewhere/etc/passwd", "not a local file URL"},
  };
  for (const auto& c : cases) {
    auto r = l.open(c.target);
    ASSERT_FALSE(r) << c.target;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.target << ": " << r.error();
  }
  EXPECT_EQ(l.recorded(), "");
}

TEST(Opener, FindInPathSkipsEmptyEntriesAndNonExecutables) {
  vask::test_support::TempDir tmp;
  auto plain = tmp.write("tool", "x");
  fs::permissions(plain, fs::perms(0644));
  EXPECT_FALSE(platform::find_in_path("tool", tmp.path().string()));
  fs::permissions(plain, fs::perms(0755));
  EXPECT_EQ(platform::find_in_path("tool", ":" + tmp.path().string()), plain.string());
  EXPECT_FALSE(platform::find_in_path("tool", std::nullopt));
}

}  // namespace
