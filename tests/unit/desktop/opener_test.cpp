// The default opener against stub launchers in a folder that is the whole PATH: each stub records
// its name and every argument it received, and exits with the status it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/opener.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the default opener against small shell scripts that stand in for the desktop's launchers.
// Each test plants scripts in a temporary folder, opens a target with that folder as the search
// path, and then compares one record file with the text it expects. The scripts append to that
// shared file, so it shows which launcher ran, in what order and with which arguments. An empty
// record means that no script ran, which is what the refusal test relies on. Stubs must therefore
// be planted before the target is opened.
class Launchers {
 public:
  Launchers() {
    fs::create_directories(bin());
    fs::create_directories(work());
  }
  // A launcher that records its arguments, one "<arg>" line each, and exits with `status`.
  void stub(const std::string& name, int status = 0) {
    // Quoting "$@" keeps each argument whole, so an argument with spaces still gives one <...>
    // line, while a split one would give several. The append (>>) keeps the lines of earlier
    // launches. The name and the record path stand inside single quotes in the script, so neither
    // may contain one.
    write_script(name, "#!/bin/sh\n{ echo '" + name + "'; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } >> '" +
                           record().string() + "'\nexit " + std::to_string(status) + "\n");
  }
  // A launcher whose interpreter is missing: found on PATH, but it cannot start.
  void broken(const std::string& name) { write_script(name, "#!/nonexistent/interpreter\n"); }

  // Both the search path and the PATH entry name only the stub folder, so launchers installed on
  // the machine that runs the test cannot be picked up. The last list holds example-app, the
  // scheme of the custom link among the ordinary targets.
  std::expected<void, std::string> open(const std::string& target, bool wsl = false) {
    return platform::open_with_default_opener(target,
                                              {bin().string(), {"PATH=" + bin().string()}, wsl, {"example-app"}});
  }
  // If no stub has run, the record does not exist; the stream then fails to open and the result is
  // an empty string, not an error.
  std::string recorded() const {
    std::ifstream in(record());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path work() const { return tmp.path() / "work"; }
  // Sets the mode explicitly after writing, so the umask of the test run does not change it.
  // Returning the path lets the tables below create a file and name it in one expression.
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
    // The unnamed stream closes at the end of this statement. That matters because Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(bin() / name) << text;
    fs::permissions(bin() / name, fs::perms(0755));
  }
  vask::test_support::TempDir tmp;
};

// With xdg-open absent the next launcher is gio, which needs the extra word "open" before the
// target. kde-open is planted too, and its absence from the record shows that the search ends at
// the first launcher that starts.
TEST(Opener, XdgOpenMissingFallsToGioOpen) {
  Launchers l;
  l.stub("gio");
  l.stub("kde-open");
  EXPECT_TRUE(l.open("https://example.com/a"));
  EXPECT_EQ(l.recorded(), "gio\n<open>\n<https://example.com/a>\n");
}

// Once a launcher has started, its exit status is the answer: 4 becomes the error text and nothing
// else is tried. Falling back here could open the same target twice.
TEST(Opener, TheFirstLauncherThatStartsDecides) {
  Launchers l;
  l.stub("xdg-open", 4);
  l.stub("gio");
  auto r = l.open("https://example.com/a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "xdg-open exited with status 4");
  EXPECT_EQ(l.recorded(), "xdg-open\n<https://example.com/a>\n") << "gio must not run after xdg-open started";
}

// The missing interpreter makes the start itself fail, which counts like an absent launcher, so
// the search goes on. gnome-open takes the target directly, without the extra word that gio needs.
TEST(Opener, ALauncherThatCannotStartIsSkipped) {
  Launchers l;
  l.broken("xdg-open");
  l.stub("gnome-open");
  EXPECT_TRUE(l.open("mailto:a@example.com"));
  EXPECT_EQ(l.recorded(), "gnome-open\n<mailto:a@example.com>\n");
}

// In an empty folder every candidate fails, and the error that remains names kde-open, which pins
// it as the last one tried.
TEST(Opener, NoLauncherGivesTheLastStartError) {
  Launchers l;
  auto r = l.open("https://example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "kde-open: No such file or directory");
}

// Both launchers are present and would succeed, so only the order decides. With the WSL flag set,
// wslview is taken and xdg-open leaves no line.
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
  // Holds spaces, both kinds of quotes, command substitutions, a pipe and an ampersand. Passing
  // through a shell would split or run parts of it, and the single recorded line would no longer
  // match.
  const std::string target = "https://example.com/a b;$(touch pwned) `id` | cat & \"q\" 'x'";
  ASSERT_TRUE(l.open(target));
  EXPECT_EQ(l.recorded(), "xdg-open\n<" + target + ">\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

// File contents as the type database recognises them: the head of a native program (this test's
// own), of a Windows program, of an RPM package, of a PNG picture and of a PDF document.
std::string native_program_head() {
  // Takes up to 4096 bytes from the running test binary, so the sample is a real program for
  // whatever machine runs the test. The string is cut to the count actually read, so a shorter
  // file leaves no padding of zero bytes.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}
// The explicit lengths here and below are needed because the data contains zero bytes: without the
// 16, the string would end before the first one and hold 3 bytes.
const std::string kWindowsProgramHead("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16);
const std::string kRpmHead("\xed\xab\xee\xdb\x03\0\0\0\0\x01", 10);
const std::string kPngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST(Opener, OrdinaryTargetsReachTheLauncherUnchanged) {
  Launchers l;
  l.stub("xdg-open");
  auto doc = l.write("notes.txt", "text");
  auto spaced = l.write("my notes.txt", "text");
  fs::create_symlink(doc, l.work() / "link-to-notes");
  const std::vector<std::string> targets = {
      l.work().string(),
      doc.string(),
      (l.work() / "link-to-notes").string(),
      l.write("picture.png", kPngHead).string(),
      l.write("paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n").string(),
      // The type database files JSON under JavaScript and that under programs: both are documents.
      l.write("data.json", "{\"a\": [1, 2]}\n").string(),
      l.write("widget.js", "export const a = 1;\n").string(),
      l.write("page.html", "<!doctype html><title>x</title>").string(),
      l.write("README", "# read me\n").string(),
      "file://" + doc.string(),
      "FILE://" + doc.string(),
      "file://" + doc.string() + "?line=3#L3",
      "file://" + (l.work() / "my%20notes.txt").string(),
      "https://example.com/a?b=c#d",
      "HTTP://127.0.0.1:4321/verify#x",
      "mailto:someone@example.com",
      "tel:+123456",
      "example-app://card/1",
  };
  // The URL with my%20notes.txt stands for this file, so its case means something only if the file
  // with the real space exists.
  ASSERT_TRUE(fs::exists(spaced));
  std::string expected;
  for (const auto& target : targets) {
    auto r = l.open(target);
    EXPECT_TRUE(r) << target << ": " << (r ? "" : r.error());
    // The record is never cleared between launches, so the expected text grows in step. The one
    // comparison at the end then checks order and count as well: 18 targets give 36 lines.
    expected += "xdg-open\n<" + target + ">\n";
  }
  EXPECT_EQ(l.recorded(), expected);
}

TEST(Opener, RefusedTargetsNeverReachALauncher) {
  Launchers l;
  l.stub("xdg-open");
  auto doc = l.write("notes.txt", "text");
  auto tool = l.write("tool.sh", "#!/bin/sh\n", fs::perms(0700));
  // Mode 0610 gives the execute bit to the group alone. The owner could not run the file, yet it
  // must be refused like the 0700 one.
  auto group_exec = l.write("group-exec", "x", fs::perms(0610));
  auto entry = l.write("app.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
  auto upper = l.write("APP.DESKTOP", "[Desktop Entry]\n");
  // Has no .desktop suffix, so only its content can give it away; the two entries above cover the
  // suffix in lower and upper case.
  auto unnamed_entry = l.write("launcher", "[Desktop Entry]\nType=Application\nExec=sh\n");
  // The harmless name belongs to the link, while the mode that counts is that of tool.sh behind
  // it.
  fs::create_symlink(tool, l.work() / "innocent.txt");
  fs::create_symlink(l.work() / "gone.txt", l.work() / "dangling.txt");
  const auto fifo = l.work() / "pipe";
  // Opening a pipe for reading normally blocks until a writer appears, so the opener has to look
  // at the file type before it reads any content.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = (l.work() / "missing.txt").string();
  struct Case {
    std::string target, reason;
  };
  // The second string is a fragment looked for in the error, so a target refused for the wrong
  // reason fails too. Files written inside the table get mode 0644, so the execute bit cannot be
  // what refuses them. Some are known by content alone (invoice.pdf.bin holds a Windows program
  // head), others by name alone (setup.msi holds just "x").
  const Case cases[] = {
      {"-x", "may not begin with \"-\""},
      {"--help", "may not begin with \"-\""},
      {" --help", "white space"},
      {"\t-x", "white space"},
      {"\n" + doc.string(), "white space"},
      {" https://example.com", "white space"},
      {"javascript:alert(1)", "\"javascript\""},
      {"JavaScript:alert(1)", "\"javascript\""},
      {"data:text/html,<script>alert(1)</script>", "\"data\""},
      {"smb://host/share/setup.exe", "\"smb\""},
      {tool.string(), "executable"},
      {group_exec.string(), "executable"},
      {"file://" + tool.string(), "executable"},
      {"file://localhost" + tool.string(), "executable"},
      {"file://" + tool.string() + "?x=1", "executable"},
      {"file://" + tool.string() + "#top", "executable"},
      {(l.work() / "innocent.txt").string(), "executable"},  // a link to an executable
      {entry.string(), "desktop entry"},
      {"file://" + entry.string(), "desktop entry"},
      {upper.string(), "desktop entry"},
      {unnamed_entry.string(), "desktop entry"},
      {"file://elsewhere/etc/passwd", "not a local file URL"},
      {missing, "no such file"},
      {"file://" + missing, "no such file"},
      {(l.work() / "dangling.txt").string(), "no such file"},
      {"relative/missing.txt", "no such file"},
      {fifo.string(), "not a regular file"},
      // Not executable, yet a handler would run them.
      {l.write("setup.exe", kWindowsProgramHead).string(), "Windows program"},
      {l.write("invoice.pdf.bin", kWindowsProgramHead).string(), "Windows program"},
      {l.write("setup.msi", "x").string(), "installer"},
      {l.write("app.jar", "PK\x03\x04").string(), "Java"},
      {l.write("report", native_program_head()).string(), "program"},
      {l.write("libthing.so", "x").string(), "shared library"},
      {l.write("build.sh", "echo hi\n").string(), "script"},
      {l.write("notes", "#!/bin/sh\necho hi\n").string(), "script"},
      {l.write("run.py", "print(1)\n").string(), "script"},
      {l.write("tool.deb", "x").string(), "package"},
      {l.write("bundle", kRpmHead).string(), "package"},
      {l.write("app.flatpakref", "[Flatpak Ref]\n").string(), "package"},
      {l.write("App.AppImage", "x").string(), "program"},
  };
  for (const auto& c : cases) {
    auto r = l.open(c.target);
    ASSERT_FALSE(r) << c.target;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.target << ": " << r.error();
  }
  // One check covers the whole table: the stub would have exited with 0 and left a line for any
  // target that got through.
  EXPECT_EQ(l.recorded(), "");
}

TEST(Opener, FindInPathSkipsEmptyEntriesAndNonExecutables) {
  vask::test_support::TempDir tmp;
  auto plain = tmp.write("tool", "x");
  fs::permissions(plain, fs::perms(0644));
  EXPECT_FALSE(platform::find_in_path("tool", tmp.path().string()));
  fs::permissions(plain, fs::perms(0755));
  // The leading colon makes an empty first entry, which shells traditionally read as the current
  // folder. The result must still be the full path in the folder named after it.
  EXPECT_EQ(platform::find_in_path("tool", ":" + tmp.path().string()), plain.string());
  EXPECT_FALSE(platform::find_in_path("tool", std::nullopt));
}

}  // namespace
