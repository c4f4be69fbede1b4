// The health probe against scripted loopback servers in the test process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "port_test_support.hpp"
#include "services/health_probe.hpp"

namespace vask {
namespace {

using namespace port_testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

LocalHealthProbe connected_only() { return {std::nullopt, true, false, false}; }

TEST(ProbeLocalHealth, SendsTheExactRequestAndReadsTheAnswer) {
  ScriptedServer server(ScriptedServer::answering(health_answer(R"({"ok":true,"service":"vask-daemon"})")));
  const auto probe = probe_local_health(server.port(), 2000);
  EXPECT_EQ(probe, (LocalHealthProbe{R"({"ok":true,"service":"vask-daemon"})", true, true, true}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST(ProbeLocalHealth, JudgesWhatTheServerAnsweredBeforeClosing) {
  struct Case {
    std::string answer;
    LocalHealthProbe expected;
  };
  const std::vector<Case> cases = {
      // Without a reason phrase the status line holds no " 200 ".
      {"HTTP/1.0 200\r\n\r\n{}", {"{}", true, true, false}},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\nbusy", {"busy", true, true, false}},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {"", true, true, true}},
      {"HTTP/1.1 200 OK\r\n", {std::nullopt, true, true, true}},
      {"SSH-2.0-OpenSSH_9.2\r\n", {std::nullopt, true, false, false}},
      {"", {std::nullopt, true, false, false}},
      {"HTTP/1.1 200 OK\r\n\r\nbad \xff byte", {"bad \xEF\xBF\xBD byte", true, true, true}},
  };
  for (const auto& c : cases) {
    ScriptedServer server(ScriptedServer::answering(c.answer));
    EXPECT_EQ(probe_local_health(server.port(), 2000), c.expected) << testing::PrintToString(c.answer);
  }
}

TEST(ProbeLocalHealth, NothingListening) {
  const int fd = listen_loopback(0);
  const uint16_t port = local_port(fd);
  ::close(fd);
  EXPECT_EQ(probe_local_health(port, 500), LocalHealthProbe{});
}

TEST(ProbeLocalHealth, AnswersThatNeverEndCountAsTimeOuts) {
  struct Case {
    std::string name;
    ScriptedServer::Script script;
  };
  const std::vector<Case> cases = {
      {"never answers", [](Peer& peer, const std::string&) { peer.hold(); }},
      {"answers but keeps the connection open",
       [](Peer& peer, const std::string&) {
         peer.send(health_answer(R"({"service":"vask-daemon"})"));
         peer.hold();
       }},
      // Each byte comes well within the time-out, so only the overall bound can end the probe.
      {"drips the answer",
       [](Peer& peer, const std::string&) {
         for (char c : health_answer(std::string(4000, 'x')))
           if (!peer.send(std::string(1, c)) || !peer.pause(25ms)) return;
       }},
  };
  constexpr auto timeout = 600ms;
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    const auto start = Clock::now();
    EXPECT_EQ(probe_local_health(server.port(), timeout.count()), connected_only()) << c.name;
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, timeout - 10ms) << c.name;
    // Well past the limit on a loaded machine, and well short of a limit per read (the drip alone
    // lasts 100 s) or of no limit at all.
    EXPECT_LT(elapsed, timeout * 10) << c.name;
  }
}

TEST(ProbeLocalHealth, StopsReadingPastTheLimit) {
  // The server would go on for ever; the probe takes what fits and does not wait for the end.
  ScriptedServer server([](Peer& peer, const std::string&) {
    if (!peer.send("HTTP/1.1 200 OK\r\n\r\n")) return;
    const std::string block(700, 'x');
    while (peer.send(block)) {
    }
  });
  const auto start = Clock::now();
  const auto probe = probe_local_health(server.port(), 3000);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(probe.connected && probe.http && probe.ok);
  ASSERT_TRUE(probe.body);
  const size_t total = probe.body->size() + std::string("HTTP/1.1 200 OK\r\n\r\n").size();
  EXPECT_GT(total, kHealthAnswerLimit);
  EXPECT_LE(total, kHealthAnswerLimit + kHealthReadChunk);
  EXPECT_EQ(probe.body->find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace vask
