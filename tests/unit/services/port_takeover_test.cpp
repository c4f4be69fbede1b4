// Port takeover with real processes: stand-in services installed inside a temporary installation
// (ours) or beside it (foreign), on free high ports.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <fmt/core.h>

#include <chrono>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app_manifest.hpp"
#include "port_test_support.hpp"
#include "services/port_occupancy.hpp"
#include "services/port_takeover.hpp"

namespace vask {
namespace {

using namespace port_testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Entry = std::tuple<std::string, std::string, std::string>;  // service, level, message

// The port `offset` places above `base`.
uint16_t at(uint16_t base, int offset) { return static_cast<uint16_t>(base + offset); }

constexpr const char* kClaimsDaemon = R"({"ok":true,"service":"vask-daemon"})";

class TakeoverWithProcesses : public ::testing::Test {
 protected:
  TakeoverWithProcesses()
      : base_(fs::canonical(scratch_.path())),
        own_exe_(install_standin(base_ / ".tond" / "bin" / "vask-daemon")),
        // A sibling whose name merely starts with the data root's.
        foreign_exe_(install_standin(base_ / ".tond2" / "vask-daemon")),
        // The shell's folder is "app", holding what we install there; the data root is ".tond".
        roots_(ownership_roots(base_ / "app", installed_executables(DesktopEnvironment::Stable), base_ / ".tond")) {}

  vask::PortTakeover takeover(uint16_t preferred, std::optional<PortRange> range = std::nullopt,
                              std::optional<uint16_t> prior = std::nullopt) {
    testing::internal::CaptureStdout();
    auto outcome =
        takeover_local_service_port(state_, roots_, manifest::kIdentifier, "vask-daemon", preferred, range, prior);
    printed_ = testing::internal::GetCapturedStdout();
    return outcome;
  }
  std::vector<Entry> diagnostics() {
    std::vector<Entry> out;
    for (const auto& e : state_.recent_events.get()) out.emplace_back(e.service, e.level, e.message);
    state_.recent_events.set({});
    return out;
  }
  static void wait_accepting(uint16_t port) {
    ASSERT_TRUE(wait_until([&] { return accepting(port); })) << port;
  }

  ScratchDir scratch_;
  fs::path base_, own_exe_, foreign_exe_;
  OwnershipRoots roots_;
  DesktopRuntimeState state_;
  std::string printed_;
};

TEST_F(TakeoverWithProcesses, FreePortIsKeptWithoutAWord) {
  const uint16_t port = free_port_block(2);
  EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 1)}), vask::PortTakeover(TakeoverPreferred{port}));
  EXPECT_EQ(printed_, "");
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(TakeoverWithProcesses, OwnEarlierInstanceIsStoppedAndThePortReused) {
  for (const bool ignores_term : {false, true}) {
    SCOPED_TRACE(ignores_term ? "ignores TERM" : "honours TERM");
    const uint16_t port = free_port_block(2);
    StandinProcess earlier(own_exe_, port, ignores_term ? R"({"ignoreTerm":true})" : "{}");
    wait_accepting(port);

    const auto start = Clock::now();
    EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 1)}), vask::PortTakeover(TakeoverPreferred{port}));
    EXPECT_GE(Clock::now() - start, 350ms);

    const std::string decision =
        fmt::format("vask-daemon 端口 {} 被自家进程占用（/health service 标记 = vask-daemon）——杀旧拉新", port);
    EXPECT_EQ(printed_, "[vask-desktop] " + decision + "\n");
    EXPECT_EQ(
        diagnostics(),
        (std::vector<Entry>{{"vask-daemon", "warn", decision},
                            {"vask-daemon", "info", fmt::format("vask-daemon 端口 {} 已释放，拉起新实例", port)}}));
    const auto status = earlier.ended_status();
    ASSERT_TRUE(status);
    if (ignores_term)
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
    else
      EXPECT_TRUE(WIFEXITED(*status)) << "the stand-in leaves through its TERM handler: " << *status;
    const int rebound = listen_loopback(port);
    EXPECT_GE(rebound, 0);
    if (rebound >= 0) ::close(rebound);
  }
}

TEST_F(TakeoverWithProcesses, ForeignOccupantClaimingOurNameSurvives) {
  const uint16_t port = free_port_block(3);
  StandinProcess stranger(foreign_exe_, port);
  wait_accepting(port);
  const std::string refusal = fmt::format(
      "vask-daemon 端口 {} 被外部/不可判定占用者占据：占用进程 vask-daemon 不属 vask "
      "体系路径（vask-daemon）——不杀外部进程",
      port);

  EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 2)}),
            vask::PortTakeover(TakeoverFallback{at(port, 1), "vask-daemon"}));
  const std::string moved = fmt::format("vask-daemon 回退到端口 {}（{} 被 vask-daemon 占用）", port + 1, port);
  EXPECT_EQ(printed_, fmt::format("[vask-desktop] {}\n[vask-desktop] {}\n", refusal, moved));
  EXPECT_EQ(diagnostics(), (std::vector<Entry>{{"vask-daemon", "warn", refusal}, {"vask-daemon", "warn", moved}}));

  EXPECT_EQ(takeover(port), vask::PortTakeover(TakeoverUnavailable{refusal}));
  EXPECT_EQ(printed_, fmt::format("[vask-desktop] {}\n", refusal));

  EXPECT_TRUE(stranger.running());
  EXPECT_TRUE(accepting(port));
}

TEST_F(TakeoverWithProcesses, BesideTheShellOnlyOurOwnExecutablesAreOurs) {
  // A program dropped into the shell's folder (or the shell installed into a shared one such as
  // /usr/bin) is not ours, even while it claims to be the daemon; our sidecar there is.
  const uint16_t port = free_port_block(3);
  const fs::path python = install_standin(base_ / "app" / "python3");
  StandinProcess stranger(python, "vask-daemon", port);
  wait_accepting(port);
  EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 1)}),
            vask::PortTakeover(TakeoverFallback{at(port, 1), "python3"}));
  EXPECT_NE(printed_.find("占用进程 python3 不属 vask 体系路径"), std::string::npos) << printed_;
  EXPECT_TRUE(stranger.running());

  StandinProcess sidecar(install_standin(base_ / "app" / "vask-daemon"), at(port, 2));
  wait_accepting(at(port, 2));
  EXPECT_EQ(takeover(at(port, 2)), vask::PortTakeover(TakeoverPreferred{at(port, 2)}));
  EXPECT_TRUE(sidecar.ended_status());
  EXPECT_TRUE(stranger.running());
}

TEST_F(TakeoverWithProcesses, OneOwnHolderDoesNotMakeTheOtherOurs) {
  // Both processes hold the listening socket of a server in this process, which answers the probe
  // claiming to be the daemon; lsof lists the two of them.
  const uint16_t port = free_port_block(2);
  ScriptedServer socket_owner(ScriptedServer::answering(health_answer(kClaimsDaemon)), port, /*inheritable=*/true);
  StandinProcess own(own_exe_, 0, R"({"noListen":true})");
  StandinProcess stranger(foreign_exe_, 0, R"({"noListen":true})");
  const auto holders = listening_pids(port);
  ASSERT_EQ(std::set<uint32_t>(holders.begin(), holders.end()), (std::set<uint32_t>{own.pid(), stranger.pid()}));

  EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 1)}),
            vask::PortTakeover(TakeoverFallback{at(port, 1), "vask-daemon"}));
  EXPECT_NE(printed_.find("——不杀外部进程"), std::string::npos) << printed_;
  EXPECT_TRUE(own.running());
  EXPECT_TRUE(stranger.running());
}

TEST_F(TakeoverWithProcesses, OwnHolderGoneButThePortStillAccepting) {
  // The socket is shared with this process, which nothing may signal: the port outlives the kill.
  const uint16_t port = free_port_block(3);
  ScriptedServer socket_owner(ScriptedServer::answering(health_answer(kClaimsDaemon)), port, /*inheritable=*/true);
  {
    StandinProcess own(own_exe_, 0, R"({"noListen":true})");
    const auto start = Clock::now();
    EXPECT_EQ(takeover(port), vask::PortTakeover(TakeoverUnavailable{
                                  fmt::format("vask-daemon 端口 {} 被自家进程占用，整树杀后 5000ms 内未释放", port)}));
    EXPECT_GE(Clock::now() - start, 5s);
    EXPECT_TRUE(own.ended_status());
  }
  {
    StandinProcess own(own_exe_, 0, R"({"noListen":true})");
    EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 2)}, at(port, 2)),
              vask::PortTakeover(TakeoverFallback{at(port, 2), "vask-daemon"}));
    EXPECT_TRUE(own.ended_status());
  }
}

TEST_F(TakeoverWithProcesses, OwnOrphanOnAFallbackPortIsStoppedAndThatPortUsed) {
  const uint16_t port = free_port_block(3);
  StandinProcess stranger(foreign_exe_, port);
  StandinProcess orphan(own_exe_, port + 1, R"({"ignoreTerm":true})");
  wait_accepting(port);
  wait_accepting(port + 1);

  EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 2)}),
            vask::PortTakeover(TakeoverFallback{at(port, 1), "vask-daemon"}));
  EXPECT_NE(printed_.find(fmt::format(
                "[vask-desktop] vask-daemon 回退口 {} 被自家孤儿占用（/health service 标记 = vask-daemon）——杀旧拉新\n",
                port + 1)),
            std::string::npos)
      << printed_;
  const auto status = orphan.ended_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_TRUE(stranger.running());
}

TEST_F(TakeoverWithProcesses, EveryFallbackPortForeignLeavesNoPort) {
  const uint16_t port = free_port_block(4);
  StandinProcess stranger(foreign_exe_, port);
  // Healthy answers from this process: no service named, and lsof never lists ourselves.
  ScriptedServer a(ScriptedServer::answering(health_answer("{}")), port + 1);
  ScriptedServer b(ScriptedServer::answering(health_answer("{}")), port + 2);
  StandinProcess other_stranger(foreign_exe_, port + 3);
  wait_accepting(port);
  wait_accepting(port + 3);

  EXPECT_EQ(takeover(port, PortRange{at(port, 1), at(port, 3)}, at(port, 2)),
            vask::PortTakeover(TakeoverUnavailable{
                fmt::format("{} 被外部进程（vask-daemon）占用且回退区间 {}-{} 全部不可用", port, port + 1, port + 3)}));
  EXPECT_EQ(diagnostics().size(), 1u) << "foreign fallback ports are skipped silently";
  EXPECT_TRUE(stranger.running());
  EXPECT_TRUE(other_stranger.running());
}

TEST_F(TakeoverWithProcesses, PriorPortFirstOnlyWhenInsideTheRange) {
  const uint16_t port = free_port_block(5);
  ScriptedServer occupant(ScriptedServer::answering(health_answer("{}")), port);
  const PortRange range{at(port, 1), at(port, 3)};
  struct Case {
    std::optional<uint16_t> prior;
    bool prior_taken;
    uint16_t expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, at(port, 1)}, {at(port, 3), false, at(port, 3)}, {at(port, 2), true, at(port, 1)},
      {port, false, at(port, 1)},         {at(port, 4), false, at(port, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prior ? std::to_string(*c.prior - port) : "none");
    std::optional<ScriptedServer> taken;
    if (c.prior_taken) taken.emplace(ScriptedServer::answering(health_answer("{}")), *c.prior);
    EXPECT_EQ(takeover(port, range, c.prior), vask::PortTakeover(TakeoverFallback{c.expected, "未知进程"}));
  }
}

volatile sig_atomic_t term_seen = 0;
void note_term(int) { term_seen = 1; }

TEST(Takeover, HolderThatLetGoAfterTermIsNotKilled) {
  // A holder of ours that answers TERM by closing the port but goes on running: the hard kill is
  // only for processes that still hold the port, so it lives. The test's own executable is ours
  // here, since the holder is a fork of this process.
  const OwnershipRoots roots{{fs::canonical("/proc/self/exe").string()}, {}};
  const int fd = listen_loopback(0);
  ASSERT_GE(fd, 0);
  const uint16_t port = local_port(fd);

  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, &previous);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct sigaction action {};
    action.sa_handler = note_term;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
    while (!term_seen) ::usleep(5000);
    ::close(fd);
    for (;;) ::pause();
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_GT(holder, 0);
  ::close(fd);

  DesktopRuntimeState state;
  testing::internal::CaptureStdout();
  const auto outcome =
      takeover_local_service_port(state, roots, manifest::kIdentifier, "vask-engine", port, std::nullopt, std::nullopt);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome, vask::PortTakeover(TakeoverPreferred{port}));
  EXPECT_NE(printed.find("被自家进程占用（占用进程镜像属 vask 体系路径："), std::string::npos) << printed;
  const bool ended = wait_until([&] { return ::waitpid(holder, nullptr, WNOHANG) == holder; }, 500ms);
  EXPECT_FALSE(ended) << "the holder was killed after it let go of the port";
  if (!ended) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
}

TEST(OccupancyFacts, GatheredFromTheRealHolder) {
  ScratchDir scratch;
  const fs::path exe = install_standin(fs::canonical(scratch.path()) / "vask-daemon");
  const uint16_t port = free_port_block(1);
  StandinProcess holder(exe, port);
  ASSERT_TRUE(wait_until([&] { return accepting(port); }));

  EXPECT_EQ(listening_pids(port), std::vector<uint32_t>{holder.pid()});
  EXPECT_EQ(collect_occupancy_facts(port), (OccupancyFacts{{holder.pid()}, {exe.string()}, "vask-daemon", true, true}));

  // A listener of this very process is never reported as a holder.
  ScriptedServer mine(ScriptedServer::answering(health_answer(kClaimsDaemon)));
  EXPECT_TRUE(listening_pids(mine.port()).empty());
  EXPECT_EQ(collect_occupancy_facts(mine.port()), (OccupancyFacts{{}, {}, "vask-daemon", true, true}));

  const int closed = listen_loopback(0);
  const uint16_t free_port = local_port(closed);
  ::close(closed);
  EXPECT_EQ(collect_occupancy_facts(free_port), OccupancyFacts{});
}

}  // namespace
}  // namespace vask
