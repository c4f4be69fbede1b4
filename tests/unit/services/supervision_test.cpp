// The crash-loop rule and the liveness watchdog's decisions.
#include <gtest/gtest.h>

#include "services/health_probe.hpp"
#include "services/liveness.hpp"
#include "services/output_pump.hpp"
#include "services/sidecar.hpp"

using namespace vask;

TEST(CrashLoop, BackOffDoublesThenGivesUp) {
  std::vector<uint64_t> stamps;
  uint64_t now = 1'000'000;
  std::vector<uint64_t> delays;
  for (int exit = 0; exit < 6; ++exit) {
    auto d = crash_loop_decision(stamps, now);
    if (!d.respawn_delay_ms) break;
    delays.push_back(*d.respawn_delay_ms);
    stamps.push_back(now);
    now += *d.respawn_delay_ms + 100;
  }
  EXPECT_EQ(delays, (std::vector<uint64_t>{500, 1000, 2000, 4000, 8000}));
  auto sixth = crash_loop_decision(stamps, now);
  EXPECT_EQ(sixth.counted, 5u);
  EXPECT_FALSE(sixth.respawn_delay_ms.has_value());
}

TEST(CrashLoop, WindowEdgesAndFutureStamps) {
  struct Case {
    std::vector<uint64_t> stamps;
    uint64_t now;
    size_t counted;
  } cases[] = {
      {{40'000}, 100'000, 1},            // exactly 60 s old still counts
      {{39'999}, 100'000, 0},            // older than the window
      {{200'000, 150'000}, 100'000, 2},  // a clock that went back: future stamps count as age 0
      {{}, 5, 0},
  };
  for (auto& c : cases) {
    auto stamps = c.stamps;
    auto d = crash_loop_decision(stamps, c.now);
    EXPECT_EQ(d.counted, c.counted);
    EXPECT_EQ(stamps.size(), c.counted);
    EXPECT_EQ(d.respawn_delay_ms, uint64_t{500} << c.counted);
  }
}

TEST(Liveness, KillsOnlyAfterThreeMissesOfAProcessSeenHealthy) {
  auto a = std::make_shared<SidecarChild>();
  LivenessTracker t;
  // Never healthy: never killed, however long it stays silent.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(t.observe(a, false));
  EXPECT_FALSE(t.observe(a, true));
  EXPECT_FALSE(t.observe(a, false));
  EXPECT_FALSE(t.observe(a, false));
  EXPECT_TRUE(t.observe(a, false));
  // After a kill the count starts over and needs a healthy answer again.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(t.observe(a, false));
}

TEST(Liveness, SeenHealthyBelongsToTheWatchedProcess) {
  auto old_child = std::make_shared<SidecarChild>();
  auto respawned = std::make_shared<SidecarChild>();
  LivenessTracker t;
  EXPECT_FALSE(t.observe(old_child, true));
  EXPECT_FALSE(t.observe(old_child, false));
  // The respawned service starts slowly: it must not inherit the old one's healthy past.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(t.observe(respawned, false)) << i;
  EXPECT_FALSE(t.observe(nullptr, false));
  EXPECT_FALSE(t.observe(respawned, true));
  EXPECT_FALSE(t.observe(respawned, false));
  EXPECT_FALSE(t.observe(respawned, false));
  EXPECT_TRUE(t.observe(respawned, false));
}

TEST(Liveness, WhatCountsAsHealthy) {
  struct Case {
    bool daemon;
    LocalHealthProbe probe;
    bool healthy;
  } cases[] = {
      {true, {std::string(R"({"ok":true})"), true, true, true}, true},
      {true, {std::string(R"({"ok":false})"), true, true, true}, false},
      {true, {std::nullopt, true, true, true}, false},
      {true, {std::string(R"({"ok":true})"), true, true, false}, false},
      {false, {std::string("boom"), true, true, false}, true},  // an engine answering 500 is alive
      {false, {std::nullopt, true, false, false}, false},       // connected, no HTTP answer
      {false, {std::nullopt, false, false, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(liveness_healthy(c.daemon, c.probe), c.healthy);
}
