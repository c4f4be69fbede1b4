#pragma once
// The handle of a running local service, as the runtime state holds it.
#include <memory>

#include "platform/child_process.hpp"

namespace vask {

struct SidecarChild {
  std::shared_ptr<platform::ChildProcess> process;
  uint32_t pid() const { return process ? process->pid() : 0; }
};

}  // namespace vask
