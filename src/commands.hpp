#pragma once
// The IPC command table: recognises the 25 names, decodes their arguments and runs each body on
// the main thread (sync) or on the blocking-task pool (async).
#include "platform/ipc.hpp"

namespace platform {
class App;
}

namespace vask {

bool invoke_handler(platform::App& app, const platform::InvokeRequest& request, platform::Reply reply);

}  // namespace vask
