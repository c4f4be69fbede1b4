#pragma once
// Starting and stopping the local services as a whole.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/environment.hpp"
#include "core/runtime_state.hpp"

namespace platform {
class App;
}

namespace vask {

struct SidecarChild;

// Once per process, from the setup hook: clears stale listeners, installs the command-line tool,
// starts the services in order.
void start_runtime_services(platform::App& app, DesktopEnvironment environment);

// On exit (twice per exit is harmless) and before an update install: no service is restarted
// afterwards.
void cleanup_sidecars(platform::App& app);
void prepare_for_update_install(platform::App& app);

void kill_pid_tree(std::string_view name, uint32_t pid);
void kill_child(std::string_view name, Locked<std::shared_ptr<SidecarChild>>& slot);
void kill_daemon_by_pid(DesktopRuntimeState& state);
void kill_engine_by_pid(DesktopRuntimeState& state);

// The restart_daemon command.
std::expected<void, std::string> restart_daemon(platform::App& app);

}  // namespace vask
