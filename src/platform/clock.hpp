#pragma once
// Wall-clock time as Unix milliseconds, behind a replaceable source so tests of back-off,
// watchdogs and stamps control time instead of sleeping.
#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since 1970-01-01 UTC; a clock set before 1970 gives 0.
uint64_t now_ms();
// Replaces the clock (tests); an empty function restores the system clock.
void set_clock_for_tests(std::function<uint64_t()> clock);

}  // namespace platform
