#pragma once
// Fixtures shared by the shell core's unit tests.
#include <gtest/gtest.h>

#include <stdlib.h>
#include "temp_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/env.hpp"

namespace vask::testing {

// True when the build fixes cloud addresses or a realm, which replaces the environments' own
// defaults; tests of those defaults only hold for the default build.
inline bool build_sets_cloud_values() {
  return !std::string_view(VASK_BUILD_ACCOUNT_BASE_URL).empty() ||
         !std::string_view(VASK_BUILD_SERVER_BASE_URL).empty() ||
         !std::string_view(VASK_BUILD_MARKETPLACE_URL).empty() || !std::string_view(VASK_BUILD_REGISTRY_URL).empty() ||
         !std::string_view(VASK_BUILD_FRIENDS_REALM).empty();
}

inline platform::EnvSnapshot env_of(std::map<std::string, std::string> vars) { return platform::EnvSnapshot(vars); }

using TempDir = vask::test_support::TempDir;

// Pins the clock for the lifetime of the object.
class FixedClock {
 public:
  explicit FixedClock(uint64_t start) : now_(std::make_shared<uint64_t>(start)) {
    auto now = now_;
    platform::set_clock_for_tests([now] { return *now; });
  }
  ~FixedClock() { platform::set_clock_for_tests({}); }
  void set(uint64_t ms) { *now_ = ms; }

 private:
  std::shared_ptr<uint64_t> now_;
};

}  // namespace vask::testing
