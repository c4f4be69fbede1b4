// Signals sent to port holders: the system kill command for the polite one, kill(2) for the hard
// one, and never a pid that would reach a process group, every process, or init.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "port_test_support.hpp"
#include "services/process_signals.hpp"

namespace vask {
namespace {

using namespace port_testing;

TEST(SignallablePid, OnlyOrdinaryProcesses) {
  const std::vector<std::pair<uint32_t, bool>> cases = {
      {0, false},          {1, false}, {2, true}, {4242, true}, {INT_MAX, true}, {uint32_t{INT_MAX} + 1, false},
      {UINT32_MAX, false},
  };
  for (const auto& [pid, expected] : cases) EXPECT_EQ(signallable_pid(pid), expected) << pid;
}

TEST(TerminatePids, SignalsEveryListedProcessInTurn) {
  ScratchDir scratch;
  const auto exe = install_standin(scratch.path() / "vask-daemon");
  StandinProcess first(exe, 0, R"({"noListen":true})");
  StandinProcess second(exe, 0, R"({"noListen":true,"ignoreTerm":true})");
  StandinProcess third(exe, 0, R"({"noListen":true,"ignoreTerm":true})");

  terminate_pids({first.pid(), second.pid()}, "-TERM");
  const auto first_status = first.ended_status();
  ASSERT_TRUE(first_status);
  EXPECT_TRUE(WIFEXITED(*first_status)) << "left through its TERM handler";
  EXPECT_TRUE(second.running()) << "ignores TERM";

  terminate_pids({second.pid()}, "-KILL");
  kill_hard(third.pid());
  for (auto* process : {&second, &third}) {
    const auto status = process->ended_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  }
}

TEST(TerminatePids, PidZeroReachesNobody) {
  // In a process group of its own, a "kill -TERM 0" or kill(0, SIGKILL) would end the child
  // itself; it must come back and exit normally.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);
    terminate_pids({0}, "-TERM");
    terminate_pids({0}, "-KILL");
    kill_hard(0);
    ::_exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

}  // namespace
}  // namespace vask
