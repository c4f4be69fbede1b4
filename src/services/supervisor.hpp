#pragma once
// Starting and stopping the local services.
#include "core/environment.hpp"

namespace platform {
class App;
}

namespace vask {

void start_runtime_services(platform::App& app, DesktopEnvironment environment);
void cleanup_sidecars(platform::App& app);

}  // namespace vask
