// How the services' output is read and how long their processes may live: lines are bounded
// whatever a child writes, and a child is tied to the program, not to the thread that asked for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/line_splitter.hpp"
#include "port_test_support.hpp"
#include "proc_status.hpp"

namespace {

using namespace std::chrono_literals;
using platform::ChildEvent;
using vask::port_testing::install_standin;
using vask::port_testing::ScratchDir;
using vask::port_testing::wait_until;
using vask::test_support::proc_status_kib;

TEST(LineSplitter, CutsLinesAndKeepsAtMostTheCap) {
  using Lines = std::vector<std::pair<std::string, size_t>>;
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    Lines lines;
  } cases[] = {
      {"several lines in one chunk", {"ab\ncd\n"}, {{"ab", 0}, {"cd", 0}}},
      {"CRLF split over chunks", {"a", "b\r", "\n"}, {{"ab", 0}}},
      {"only a trailing CR is an ending", {"a\rb\n"}, {{"a\rb", 0}}},
      {"empty lines", {"\n\r\n"}, {{"", 0}, {"", 0}}},
      {"over the cap", {"abcdef\n"}, {{"abcd", 2}}},
      {"over the cap over chunks, then the next line", {"ab", "cdefg", "hi\nok\n"}, {{"abcd", 5}, {"ok", 0}}},
      {"a CR past the cap belongs to the ending", {"abcd\r\n"}, {{"abcd", 0}}},
      {"a CR past the cap after cut bytes", {"abcde", "\r", "\n"}, {{"abcd", 1}}},
      {"unfinished line at the end", {"ta", "il"}, {{"tail", 0}}},
      {"unfinished long line at the end", {"tailx-more\r"}, {{"tail", 6}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::LineSplitter splitter(4);
    Lines got;
    const auto sink = [&](std::string line, size_t cut) { got.emplace_back(std::move(line), cut); };
    for (const auto& chunk : c.chunks) splitter.feed(chunk, sink);
    splitter.finish(sink);
    EXPECT_EQ(got, c.lines);
  }
}

// The events of one child, collected from the supervisor thread.
class Events {
 public:
  std::function<void(const ChildEvent&)> sink() {
    return [this](const ChildEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // The first event that satisfies `match`, waiting up to `limit` for it.
  std::optional<ChildEvent> wait_for(const std::function<bool(const ChildEvent&)>& match,
                                     std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    std::optional<ChildEvent> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (match(e)) {
          found = e;
          break;
        }
      return found.has_value();
    });
    return found;
  }
  std::optional<ChildEvent> wait_for_line(const std::string& line, std::chrono::milliseconds limit = 10s) {
    return wait_for([&](const ChildEvent& e) { return e.kind == ChildEvent::Kind::Stdout && e.line == line; }, limit);
  }
  std::optional<ChildEvent> wait_for_end(std::chrono::milliseconds limit = 10s) {
    return wait_for([](const ChildEvent& e) { return e.kind == ChildEvent::Kind::Terminated; }, limit);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChildEvent> events_;
};

// A stand-in engine that does not listen and floods its output on SIGUSR1.
platform::SpawnOptions flooding_engine(const ScratchDir& dir, long flood_bytes) {
  const nlohmann::json plan = {
      {"vask-engine",
       {{"noListen", true}, {"stdout", {"up"}}, {"floodBytes", flood_bytes}, {"afterFlood", {"after the flood"}}}}};
  return {install_standin(dir.path() / "vask-engine"), {}, dir.path(), {"VASK_STANDIN_PLAN=" + plan.dump()}};
}

TEST(ChildProcess, LineWithoutEndIsCutSoMemoryStaysFlat) {
  ScratchDir dir;
  constexpr long kFlood = 100L * 1024 * 1024;
  auto child = platform::spawn_child(flooding_engine(dir, kFlood));
  ASSERT_TRUE(child) << child.error();
  Events events;
  (*child)->watch(events.sink());
  ASSERT_TRUE(events.wait_for_line("up"));

  const long before_kib = proc_status_kib(::getpid(), "VmRSS").value();
  std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak from here where allowed
  ASSERT_EQ(::kill(static_cast<pid_t>((*child)->pid()), SIGUSR1), 0);
  ASSERT_TRUE(events.wait_for_line("after the flood", 60s)) << "the line after the flood never came";
  const long peak_kib = proc_status_kib(::getpid(), "VmHWM").value();

  const auto cut = events.wait_for([](const ChildEvent& e) { return e.cut_bytes > 0; }, 0ms);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->kind, ChildEvent::Kind::Stdout);
  EXPECT_EQ(cut->line, std::string(platform::kMaxLineBytes, 'x'));
  EXPECT_EQ(cut->cut_bytes, kFlood - platform::kMaxLineBytes);
  EXPECT_LT(peak_kib - before_kib, 32 * 1024)
      << "reading 100 MB without a newline grew the reader by " << (peak_kib - before_kib) / 1024 << " MB";

  (*child)->kill();
  const auto end = events.wait_for_end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal, SIGKILL);
}

// The kernel's parent-death signal follows the thread that forked: a child forked on a pool
// thread would be killed when that thread ends, long before the program does.
TEST(ChildProcess, OutlivesTheThreadThatAskedForIt) {
  ScratchDir dir;
  std::expected<std::shared_ptr<platform::ChildProcess>, std::string> child = std::unexpected("not spawned");
  pid_t asking_thread = 0;
  std::thread([&] {
    asking_thread = static_cast<pid_t>(::syscall(SYS_gettid));
    child = platform::spawn_child(flooding_engine(dir, 1));
  }).join();
  ASSERT_TRUE(child) << child.error();
  Events events;
  (*child)->watch(events.sink());
  // A line from the child, or its end if a death signal reached it first.
  const auto line_or_end = [&](const std::string& line) {
    return events.wait_for([&](const ChildEvent& e) {
      return e.kind == ChildEvent::Kind::Terminated || (e.kind == ChildEvent::Kind::Stdout && e.line == line);
    });
  };
  const auto up = line_or_end("up");
  ASSERT_TRUE(up);
  ASSERT_TRUE(up->kind == ChildEvent::Kind::Stdout) << "the child ended with signal " << up->signal.value_or(0);
  // Joined is not yet gone: the thread's death (and any signal it sends) comes a little later.
  const auto task = std::filesystem::path("/proc/self/task") / std::to_string(asking_thread);
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(task); }));

  // The child still answers, so no death signal reached it.
  ASSERT_EQ(::kill(static_cast<pid_t>((*child)->pid()), SIGUSR1), 0);
  const auto answer = line_or_end("after the flood");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->kind == ChildEvent::Kind::Stdout) << "the child ended with signal " << answer->signal.value_or(0);

  (*child)->kill();
  ASSERT_TRUE(events.wait_for_end());
}

}  // namespace
