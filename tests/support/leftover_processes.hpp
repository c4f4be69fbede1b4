#pragma once
// Fails every test that ends with a process of its own still running. The test program becomes
// the reaper of its orphans, so whatever it started, directly or through a program it ran (a
// service of a shell it killed, say), stays among its descendants; a walk of the process table
// from the test program finds exactly those. Ended processes waiting to be reaped do not count.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vask::test_support {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
};

inline std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(dir.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // ended meanwhile
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    ProcessEntry entry;
    entry.pid = std::stoi(name);
    std::istringstream rest(stat.substr(close + 1));
    rest >> entry.state >> entry.parent;
    table.push_back(entry);
  }
  return table;
}

// Descendants of this process that have not ended.
inline std::vector<pid_t> running_descendants() {
  const auto table = process_table();
  std::set<pid_t> family{::getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& p : table)
      if (!family.contains(p.pid) && family.contains(p.parent)) {
        family.insert(p.pid);
        grew = true;
      }
  }
  std::vector<pid_t> running;
  for (const auto& p : table)
    if (p.pid != ::getpid() && family.contains(p.pid) && p.state != 'Z' && p.state != 'X') running.push_back(p.pid);
  return running;
}

inline std::string describe_process(pid_t pid) {
  const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink(proc / "exe", ec);
  std::ifstream in(proc / "cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : cmdline)
    if (c == '\0') c = ' ';
  return std::to_string(pid) + " " + (ec ? std::string("?") : exe.string()) + " [" + cmdline + "]";
}

class NoLeftoverProcesses : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo&) override {
    // Processes killed at the test's end may take a moment to go (a web process notices its
    // shell is gone, a killed service finishes a write), longer on a loaded machine; one that
    // was left behind never goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto left = running_descendants();
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = running_descendants();
    }
    if (left.empty()) return;
    std::string list;
    for (pid_t pid : left) list += "\n  " + describe_process(pid);
    ADD_FAILURE() << "processes started by this test are still running:" << list;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
  }
};

// Called once per test program, before any test runs.
inline bool fail_tests_that_leave_processes() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new NoLeftoverProcesses);
  return true;
}

}  // namespace vask::test_support
