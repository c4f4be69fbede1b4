#pragma once
// Start-up and application assembly: builds the application from the manifest, registers the
// components, state and hooks, and runs the event loop.
#include <expected>
#include <optional>
#include <string>

#include "desktop/update.hpp"

namespace platform {
class App;
enum class RunEvent;
}  // namespace platform

namespace vask {

// The quit flag: a whole argument equal to it ends a fresh process, or quits the running one.
inline constexpr std::string_view kQuitFlag = "--vask-desktop-quit";

// Builds and runs the application; returns the process's exit status. Only test programs pass
// release settings of their own; the shipped program's come from the manifest.
int run(int argc, char** argv, std::optional<UpdaterSettings> updater_settings = std::nullopt);
std::expected<void, std::string> setup_desktop_shell(platform::App& app);
void handle_run_event(platform::App& app, platform::RunEvent event);

}  // namespace vask
