#include "platform/clock.hpp"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<std::function<uint64_t()>*> g_override{nullptr};
}

uint64_t now_ms() {
  if (auto* o = g_override.load()) return (*o)();
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void set_clock_for_tests(std::function<uint64_t()> clock) {
  // Leaked on purpose: a reader may still hold the previous function.
  g_override.store(clock ? new std::function<uint64_t()>(std::move(clock)) : nullptr);
}

}  // namespace platform
