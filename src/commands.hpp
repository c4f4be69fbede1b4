#pragma once
// The IPC command table: one row per command, holding its name, where it runs, its typed decoder
// and its body. A reader looks a command up here and goes straight to its body.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "platform/ipc.hpp"

namespace platform {
class App;
}

namespace vask {

enum class CommandMode {
  Sync,         // runs at once on the main thread, inside the dispatch
  SyncOffMain,  // answers as a synchronous command, but waits on something that must not hold the main thread
  Async,        // a task off the main thread
};

std::string_view command_mode_name(CommandMode mode);

// A decoded call, ready to run its body.
using CommandCall = std::function<CommandResult(platform::App&)>;

struct CommandRow {
  std::string_view name;
  CommandMode mode;
  // The row's typed decoder joined to its body: the call to run, or the refusal text naming the
  // command and the key.
  std::function<std::expected<CommandCall, std::string>(const nlohmann::ordered_json& args)> decode;
};

// Every command, in table order.
const std::vector<CommandRow>& command_rows();
// Byte-for-byte lookup; nullptr for an unknown name.
const CommandRow* find_command(std::string_view name);

bool invoke_handler(platform::App& app, const platform::InvokeRequest& request, platform::Reply reply);

}  // namespace vask
