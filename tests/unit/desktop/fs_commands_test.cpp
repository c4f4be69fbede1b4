// The file commands with an injected dialog provider standing in for the person at the dialog:
// what each dialog is asked to show, the grants its answers make, reads and writes of granted
// files with their limits and texts, and the workspace folder picker's thread and warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/command_args.hpp"
#include "desktop/base64.hpp"
#include "desktop/file_io.hpp"
#include "desktop/files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::FileDialogAnswer;
using platform::FileDialogKind;
using platform::FileDialogRequest;
using platform::FileDialogResult;
using vask::FsDialogArgs;
using json = nlohmann::ordered_json;

// Answers every dialog with the next scripted answer and keeps the requests it was shown.
class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::vector<FileDialogResult> answers) : answers_(std::move(answers)) {}
  platform::FileDialogProvider provider() {
    // The returned function keeps a pointer to this object, so the ScriptedDialogs must outlive
    // every call of its provider. The tests hold it in a named local for that reason.
    return [this](const FileDialogRequest& request) -> FileDialogResult {
      // One lock covers both the request list and the script position, so a provider may be called
      // from another thread. The tests read `requests` without it, after the command has returned.
      std::lock_guard lock(mutex_);
      requests.push_back(request);
      // A script that has run out answers like a cancelled dialog. A dialog too many therefore
      // shows up as a null result and an extra entry in `requests`, not as a read past the end.
      if (next_ >= answers_.size()) return std::optional<FileDialogAnswer>();
      return answers_[next_++];
    };
  }
  std::vector<FileDialogRequest> requests;

 private:
  std::mutex mutex_;
  std::vector<FileDialogResult> answers_;
  size_t next_ = 0;
};

// The path goes in as raw text, so a space stays a space; only the URL form below carries percent
// escapes.
FileDialogResult path_answer(const fs::path& path) {
  return std::optional<FileDialogAnswer>(FileDialogAnswer{FileDialogAnswer::Kind::Path, path.string()});
}
FileDialogResult url_answer(std::string url) {
  return std::optional<FileDialogAnswer>(FileDialogAnswer{FileDialogAnswer::Kind::Url, std::move(url)});
}

// Binary mode keeps zero bytes and line ends as they are on disk. A file that cannot be opened
// also gives "", so a test of an empty file has to check that it exists separately.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

FsDialogArgs dialog_args(std::string mode, std::optional<std::string> default_path = std::nullopt,
                         std::optional<std::string> title = std::nullopt) {
  FsDialogArgs a;
  a.mode = std::move(mode);
  a.default_path = std::move(default_path);
  a.title = std::move(title);
  return a;
}

TEST(FsDialogRequest, DefaultPathAndTitleTable) {
  struct Case {
    std::string mode;
    std::optional<std::string> default_path, title;
    std::optional<std::string> directory, file_name, shown_title;
  };
  // A save dialog splits the path into a folder and a proposed name, and a trailing slash does not
  // mark a folder: "/home/u/docs/" proposes "docs" in "/home/u", where std::filesystem's own split
  // would give an empty name. The two pick modes take the whole path as the starting folder, even
  // when it looks like a file. Blank text counts as not given, and other text loses its outer
  // spaces.
  const Case cases[] = {
      {"save-file", "/home/u/docs/report.txt", {}, "/home/u/docs", "report.txt", {}},
      {"save-file", "  report.txt  ", {}, {}, "report.txt", {}},  // a bare name proposes it, sets no folder
      {"save-file", "/report.txt", {}, "/", "report.txt", {}},
      {"save-file", "/home/u/docs/", {}, "/home/u", "docs", {}},
      {"save-file", "   ", {}, {}, {}, {}},
      {"pick-file", "/home/u/docs/report.txt", {}, "/home/u/docs/report.txt", {}, {}},  // used whole
      {"pick-folder", " /home/u ", " 选择 ", "/home/u", {}, "选择"},
      {"pick-file", {}, "   ", {}, {}, {}},  // a blank title leaves the dialog's own
  };
  for (const auto& c : cases) {
    auto request = vask::fs_dialog_request(dialog_args(c.mode, c.default_path, c.title));
    ASSERT_TRUE(request) << c.mode;
    EXPECT_EQ(request->directory ? std::optional<std::string>(request->directory->string()) : std::nullopt, c.directory)
        << c.mode << " " << c.default_path.value_or("-");
    EXPECT_EQ(request->file_name, c.file_name) << c.default_path.value_or("-");
    EXPECT_EQ(request->title, c.shown_title);
    EXPECT_EQ(request->parent, "main");
  }
}

TEST(FsDialogRequest, BothFilterShapesGiveTheSameFilterAndThreeElementsAreRejected) {
  // Goes through the real argument decoder, because the two filter shapes differ only in the JSON
  // and are the same once decoded.
  auto decode = [](json filters) {
    return vask::decode_args<FsDialogArgs>("desktop_fs_dialog", json{{"mode", "pick-file"}, {"filters", filters}});
  };
  // The object form carries an unknown key, "extra", which must be ignored and not rejected.
  auto as_object = decode(json::array({json{{"name", "Images"}, {"extensions", {"png", "jpg"}}, {"extra", 1}}}));
  auto as_pair = decode(json::array({json::array({"Images", json::array({"png", "jpg"})})}));
  ASSERT_TRUE(as_object) << as_object.error();
  ASSERT_TRUE(as_pair) << as_pair.error();
  for (const auto* decoded : {&*as_object, &*as_pair}) {
    auto request = vask::fs_dialog_request(*decoded);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->filters.size(), 1u);
    EXPECT_EQ(request->filters[0].name, "Images");
    EXPECT_EQ(request->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  }
  // A pair with a third element and an object without "extensions" both fail while decoding,
  // before a request is built.
  EXPECT_FALSE(decode(json::array({json::array({"Images", json::array({"png"}), "x"})})));
  EXPECT_FALSE(decode(json::array({json{{"name", "Images"}}})));
}

TEST(FsDialog, UnknownModeRejectsWithoutShowingADialog) {
  // A usable answer is waiting, so if the dialog were shown after all the command would succeed
  // with "/tmp/x" and the test would fail.
  ScriptedDialogs dialogs({path_answer("/tmp/x")});
  vask::FileGrants grants;
  auto r = vask::fs_dialog(dialog_args("open"), dialogs.provider(), grants);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unknown fs dialog mode: open");
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST(FsDialog, AnswersCancelAndUrlsTable) {
  struct Case {
    FileDialogResult answer;
    vask::CommandResult expected;
  };
  // A cancel is a success holding JSON null, not an error. A file URL is unescaped, so "%20"
  // becomes a space, and its host may be empty or "localhost"; another host or another scheme is
  // refused. The byte 0xff is not valid UTF-8 and comes back as U+FFFD, the three bytes ef bf bd,
  // since a JSON string has to be valid text.
  const Case cases[] = {
      {std::optional<FileDialogAnswer>(), json()},
      {path_answer("/tmp/a b.txt"), json("/tmp/a b.txt")},
      {url_answer("file:///tmp/a%20b.txt"), json("/tmp/a b.txt")},
      {url_answer("file://localhost/tmp/x"), json("/tmp/x")},
      {url_answer("file://server/tmp/x"),
       std::unexpected("selected target is not a local path: URL is not a valid path")},
      {url_answer("sftp://server/tmp/x"),
       std::unexpected("selected target is not a local path: URL is not a valid path")},
      {path_answer(std::string("/tmp/\xff.txt")), json("/tmp/\xef\xbf\xbd.txt")},  // lossy text
  };
  for (const auto& c : cases) {
    // A new script and new grants for each row, so that each starts at its first answer and no
    // grant carries over.
    ScriptedDialogs dialogs({c.answer});
    vask::FileGrants grants;
    EXPECT_EQ(vask::fs_dialog(dialog_args("pick-file"), dialogs.provider(), grants), c.expected);
  }
}

class GrantedFiles : public ::testing::Test {
 protected:
  // The temporary folder may itself be reached through a link. Resolving it first gives the tests
  // one spelling of each path to compare with answers and error texts.
  void SetUp() override { root = fs::canonical(tmp.path()); }

  // Lets the scripted person pick `path` in a dialog of `mode`.
  void pick(const fs::path& path, const std::string& mode) {
    // The grant comes from the dialog command itself and is never added by hand, so these tests
    // also cover the step from answer to grant. The script holds one answer because one dialog is
    // expected.
    ScriptedDialogs dialogs({path_answer(path)});
    ASSERT_EQ(vask::fs_dialog(dialog_args(mode), dialogs.provider(), grants), json(path.string()));
  }
  vask::CommandResult read(const fs::path& path) { return vask::fs_read_file({path.string()}, grants); }
  vask::CommandResult write(const fs::path& path, const std::string& base64) {
    return vask::fs_write_file({path.string(), base64}, grants);
  }

  vask::test_support::TempDir tmp;
  fs::path root;
  vask::FileGrants grants;
};

TEST_F(GrantedFiles, NothingIsReadOrWrittenBeforeADialogAnswersThePath) {
  auto file = tmp.write("notes.txt", "old");
  auto r = read(file);
  ASSERT_FALSE(r);
  auto w = write(file, vask::base64_encode("new"));
  ASSERT_FALSE(w);
  EXPECT_EQ(slurp(file), "old");
  // The refusal has to come before any folder is made, otherwise an ungranted path would still
  // leave "made" behind.
  EXPECT_FALSE(write(root / "made/new.txt", "QQ=="));
  EXPECT_FALSE(fs::exists(root / "made"));

  // A file picked for opening may be written as well as read: the write below relies on this same
  // grant.
  pick(root / "notes.txt", "pick-file");
  auto after = read(file);
  ASSERT_TRUE(after) << after.error();
  // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps. "b2xk"
  // is "old" in base64.
  EXPECT_EQ(after->dump(), R"({"name":"notes.txt","size":3,"contentBase64":"b2xk"})");
  // A write answers the number of decoded bytes, here 3, not the 4 characters of base64 that were
  // sent.
  EXPECT_EQ(write(file, vask::base64_encode("new")), json(3));
  EXPECT_EQ(slurp(file), "new");
}

TEST_F(GrantedFiles, InsideAPickedFolderWritesCreateFoldersAndReadsFailOnTheFolderItself) {
  pick(root, "pick-folder");
  auto deep = root / "a/b/c.bin";
  // The explicit length is needed because the literal starts with a zero byte; without it the
  // string would be empty.
  EXPECT_EQ(write(deep, vask::base64_encode(std::string("\0\1\2", 3))), json(3));
  EXPECT_EQ(slurp(deep), std::string("\0\1\2", 3));
  // Empty content is valid base64 for zero bytes, so it creates an empty file and is not refused
  // as missing input.
  EXPECT_EQ(write(root / "empty.txt", ""), json(0));
  EXPECT_TRUE(fs::is_regular_file(root / "empty.txt"));
  EXPECT_EQ(fs::file_size(root / "empty.txt"), 0u);

  // The two failures carry different prefixes: a folder gets past the metadata step and fails as a
  // read, while a missing file already fails at its metadata.
  auto folder = read(root);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("读取文件失败 " + root.string() + ": ")) << folder.error();
  auto missing = read(root / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("读取文件元数据失败 " + (root / "missing.txt").string() + ": "))
      << missing.error();
  // The path names the file written above and stays inside the grant, yet it is refused for its
  // "..".
  EXPECT_FALSE(read(root / "a/../a/b/c.bin"));
}

TEST_F(GrantedFiles, StrictBase64RefusalsLeaveTheFileAlone) {
  auto file = tmp.write("keep.txt", "keep");
  pick(file, "save-file");
  // "QQ" lacks its padding and "QQ==\n" has a character after the end. In "QR==" the R is 010001,
  // but one byte needs only its upper two bits, and the four left over, 0001, must be zero.
  for (std::string bad : {"QQ", "QQ==\n", "QR=="}) {
    auto r = write(file, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("base64 解码失败: ")) << r.error();
  }
  EXPECT_EQ(slurp(file), "keep");
}

TEST_F(GrantedFiles, AWriteReplacesThroughARenameKeepingTheModeAndLeavesNoTemporaryFile) {
  auto file = tmp.write("script.sh", "old");
  // The write puts a new file in place of the old one, so the old mode survives only if it is
  // carried over. Setting 0640 here gives the test a known mode to look for.
  fs::permissions(file, fs::perms(0640));
  pick(root, "pick-folder");
  EXPECT_EQ(write(file, vask::base64_encode("new content")), json(11));
  EXPECT_EQ(slurp(file), "new content");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"script.sh"});

  // A folder in the file's place cannot be replaced: the failure cleans up after itself.
  fs::create_directory(root / "taken");
  tmp.write("taken/inner", "x");
  auto r = write(root / "taken", "QQ==");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("写入文件失败 " + (root / "taken").string() + ": ")) << r.error();
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++count;
  // Only "script.sh" and "taken" remain, so the failed write has left no temporary file.
  EXPECT_EQ(count, 2u);
}

// A grant may name folders that are not there yet; a write creates them, and only them.
TEST_F(GrantedFiles, AGrantUnderMissingFoldersCreatesThemOnWriting) {
  struct Case {
    std::string picked, mode, written;
  };
  const Case cases[] = {
      {"later/deeper/new.txt", "save-file", "later/deeper/new.txt"},
      {"gone/away", "pick-folder", "gone/away/a/b.txt"},
  };
  // In the first row the grant is the file itself and the write makes both folders above it. In
  // the second the grant is a folder that does not exist, and the write makes that folder, its
  // parent "gone" and "a" inside it.
  for (const auto& c : cases) {
    pick(root / c.picked, c.mode);
    EXPECT_EQ(write(root / c.written, vask::base64_encode("x")), json(1)) << c.written;
    EXPECT_EQ(slurp(root / c.written), "x");
  }
  // By now "gone" exists, but it was made on the way to the granted "gone/away" and did not become
  // granted itself.
  EXPECT_FALSE(write(root / "gone/elsewhere.txt", "QQ==")) << "beside the folder that was granted";
  EXPECT_FALSE(fs::exists(root / "gone/elsewhere.txt"));
}

// The temporary file beside the target must fit in a file name too.
TEST_F(GrantedFiles, TheLongestNamesAFileMayHaveAreWritten) {
  pick(root, "pick-folder");
  std::string wide;
  // Each character takes three bytes in UTF-8, so 85 of them give 255 bytes, the usual Linux limit
  // for one file name, which counts bytes and not characters.
  for (int i = 0; i < 85; ++i) wide += "文";
  const std::vector<std::string> names = {std::string(250, 'n'), std::string(255, 'm'), wide};
  for (const auto& name : names) {
    auto w = write(root / name, vask::base64_encode("x"));
    ASSERT_TRUE(w) << name.size() << ": " << w.error();
    EXPECT_EQ(*w, json(1));
    EXPECT_EQ(slurp(root / name), "x");
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Strings sort by unsigned byte, so the "m" name comes first, then the "n" name, then the wide
  // one, whose first byte is above ASCII. The exact list also shows that no temporary file stayed
  // behind.
  EXPECT_EQ(left, (std::vector<std::string>{names[1], names[0], names[2]}));
}

TEST_F(GrantedFiles, AWriteThroughAGrantedLinkReplacesTheFileItNamesAndKeepsTheLink) {
  auto target = tmp.write("target.txt", "old");
  fs::create_symlink(target, root / "link.txt");
  pick(root / "link.txt", "pick-file");
  EXPECT_EQ(write(root / "link.txt", vask::base64_encode("new")), json(3));
  // A rename onto "link.txt" itself would have turned the link into a plain file and left the
  // target with its old text.
  EXPECT_TRUE(fs::is_symlink(root / "link.txt"));
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(GrantedFiles, SparseFilesAtTheLimitAndOneByteOver) {
  pick(root, "pick-folder");
  for (uint64_t size : {vask::kFsContentLimit, vask::kFsContentLimit + 1}) {
    auto file = root / ("sparse-" + std::to_string(size));
    { std::ofstream(file, std::ios::binary); }
    // Growing the file by its size alone leaves a hole that reads as zeros, so the test need not
    // write 32 MB for each round.
    fs::resize_file(file, size);
    auto r = read(file);
    if (size == vask::kFsContentLimit) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ((*r)["size"], size);
      // Base64 turns each started group of three bytes into four characters: 33554432 bytes make
      // 11184811 groups and 44739244 characters.
      EXPECT_EQ((*r)["contentBase64"].get_ref<const std::string&>().size(), (size + 2) / 3 * 4);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "文件超过 32MB（33554433 字节）——请走 daemon /ext/:id/data/* 文件通道，不经对话框内容回传");
    }
  }
  // One byte over the limit fills the last group exactly, so this text is as long as the one for a
  // file at the limit, 44739244 characters. The length alone cannot tell them apart; the decoded
  // bytes have to be counted.
  auto over = vask::base64_encode(std::string(vask::kFsContentLimit + 1, 'x'));
  auto w = write(root / "big.bin", over);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "内容超过 32MB（33554433 字节）——请走 daemon 文件通道");
  EXPECT_FALSE(fs::exists(root / "big.bin"));
}

// A FIFO reports no size: the read stops at the limit while reading, and opening one without a
// writer does not wait for a writer.
TEST(ReadBounded, FifosAreBoundedWhileReading) {
  vask::test_support::TempDir tmp;
  auto fifo = tmp.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vask::UniqueFd dir(::open(tmp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto read_pipe = [&] {
    auto fd = vask::open_for_reading(dir.get(), "pipe", vask::Links::None);
    // The full type is spelled out because both returns of the lambda must have the same type for
    // it to be deduced.
    if (!fd) return std::expected<vask::BoundedRead, std::string>(std::unexpected(vask::system_error_text(fd.error())));
    return vask::read_bounded(fd->get(), 10);
  };
  // With no writer the pipe is at its end at once, which counts as an empty file and not as an
  // error.
  auto empty = read_pipe();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->bytes, "");

  // The reader closes the pipe after a few bytes while the writer still has most of its 100000 to
  // send. Left at its default, SIGPIPE would end the whole test process; ignored, the write just
  // fails.
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << std::string(100000, 'z');
  });
  std::optional<vask::BoundedRead> read;
  // Wait for the writer to open its end, so the read sees its bytes.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < deadline;) {
    auto r = read_pipe();
    ASSERT_TRUE(r) << r.error();
    // An empty read means that the writer's bytes had not arrived yet, so the pipe is opened and
    // read again.
    if (!r->bytes.empty()) {
      read = std::move(*r);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->over_limit);
  // The limit is 10, and the eleventh byte is what shows that there was more.
  EXPECT_EQ(read->bytes.size(), 11u);
}

TEST(PickWorkspaceFolder, AsksForAFolderAndWarnsOnlyWhenTheCancelIsInstant) {
  struct Case {
    std::optional<std::string> current;
    std::chrono::milliseconds delay;
    bool warns;
  };
  // The two delays lie well to either side of the point where a cancel counts as instant, so a
  // slow machine should not blur them.
  for (const auto& c : {Case{"  /home/u/ws  ", std::chrono::milliseconds(0), true},
                        Case{std::nullopt, std::chrono::milliseconds(600), false}}) {
    // The dialog's thread fills these through references. They are read only after the command has
    // returned with the dialog's answer.
    std::vector<FileDialogRequest> seen;
    std::thread::id dialog_thread;
    auto provider = [&](const FileDialogRequest& r) -> FileDialogResult {
      seen.push_back(r);
      dialog_thread = std::this_thread::get_id();
      std::this_thread::sleep_for(c.delay);
      return std::optional<FileDialogAnswer>();
    };
    std::ostringstream warnings;
    EXPECT_EQ(vask::pick_workspace_folder({c.current}, provider, warnings), json());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(dialog_thread, std::this_thread::get_id()) << "the dialog runs on a thread of its own";
    EXPECT_EQ(seen[0].kind, FileDialogKind::PickFolder);
    EXPECT_EQ(seen[0].title, "选择工作区文件夹");
    EXPECT_EQ(seen[0].parent, "main");
    if (c.current)
      EXPECT_EQ(seen[0].directory, fs::path("/home/u/ws"));
    else
      EXPECT_FALSE(seen[0].directory);
    if (c.warns) {
      EXPECT_TRUE(warnings.str().starts_with("[desktop_pick_workspace_folder] ")) << warnings.str();
      // The closing "ms）" shows that the warning states how long the dialog was open.
      EXPECT_NE(warnings.str().find("ms）"), std::string::npos) << warnings.str();
      const std::string text = warnings.str();
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    } else {
      EXPECT_EQ(warnings.str(), "");
    }
  }
}

TEST(PickWorkspaceFolder, AnswersAndFailures) {
  std::ostringstream warnings;
  auto answer = [](FileDialogResult r) { return [r](const FileDialogRequest&) { return r; }; };
  EXPECT_EQ(vask::pick_workspace_folder({}, answer(path_answer("/home/u/ws")), warnings), json("/home/u/ws"));
  EXPECT_EQ(vask::pick_workspace_folder({}, answer(url_answer("file://elsewhere/ws")), warnings),
            vask::CommandResult(std::unexpected("selected folder is not a local path: URL is not a valid path")));
  // An exception must not escape the dialog's thread, where it would end the process; the caller
  // gets it as an error, with a fixed text in place of the exception's own.
  auto thrower = [](const FileDialogRequest&) -> FileDialogResult { throw std::runtime_error("dialog thread died"); };
  EXPECT_EQ(vask::pick_workspace_folder({}, thrower, warnings),
            vask::CommandResult(std::unexpected("folder picker thread failed: receiving on a closed channel")));
  // All three dialogs ended at once, yet nothing was warned: an instant end is suspicious only for
  // a cancel.
  EXPECT_EQ(warnings.str(), "");
}

}  // namespace
