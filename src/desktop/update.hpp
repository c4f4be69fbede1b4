#pragma once
// Self-update: the updater component and the update commands.
#include <memory>
#include <mutex>
#include <string>

#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

// Where releases come from and what signs them. The shipped program takes these from the manifest
// alone; only a test program passes others (and may allow plain http to loopback).
struct UpdaterSettings {
  std::string endpoint;         // with {{current_version}}, {{target}} and {{arch}}
  std::string public_key;       // base64 of a minisign public-key file
  std::string package_version;  // the version packages are compared against
  bool allow_loopback_http = false;
};

// The updater start-up registered; empty when it was not (development) or could not be.
struct Updater;
struct DesktopUpdaterSlot {
  std::mutex mutex;
  std::shared_ptr<const Updater> updater;
};

void start_desktop_updater(platform::App& app, bool enabled);

CommandResult desktop_check_update(platform::App& app);
CommandResult desktop_cancel_update(platform::App& app);
CommandResult desktop_install_update(platform::App& app);

}  // namespace vask
