#include "services/supervisor.hpp"

#include "core/runtime_state.hpp"
#include "platform/application.hpp"

namespace vask {

void start_runtime_services(platform::App&, DesktopEnvironment) {
  // The service start-up sequence arrives with the supervisor.
}

void cleanup_sidecars(platform::App& app) {
  // Once set, no service loop restarts anything.
  app.state<DesktopRuntimeState>().shutting_down.store(true);
}

}  // namespace vask
