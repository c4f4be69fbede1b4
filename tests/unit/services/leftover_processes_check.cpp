// No test of this program may end with a process of its own still running.
#include "leftover_processes.hpp"

namespace {
[[maybe_unused]] const bool checked = vask::test_support::fail_tests_that_leave_processes();
}  // namespace
