#pragma once
// Self-update: the updater component and the update commands.
namespace platform {
class App;
}

namespace vask {

void start_desktop_updater(platform::App& app, bool enabled);

}  // namespace vask
