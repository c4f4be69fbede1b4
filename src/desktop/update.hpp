#pragma once
// Self-update: the updater component and the update commands.
#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

void start_desktop_updater(platform::App& app, bool enabled);

CommandResult desktop_check_update(platform::App& app);
CommandResult desktop_cancel_update(platform::App& app);
CommandResult desktop_install_update(platform::App& app);

}  // namespace vask
