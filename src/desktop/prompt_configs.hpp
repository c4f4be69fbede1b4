#pragma once
// Named prompt configurations kept in the application data directory.
#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

CommandResult desktop_read_prompt_config(platform::App& app, const PromptNameArgs& args);
CommandResult desktop_write_prompt_config(platform::App& app, const PromptWriteArgs& args);

}  // namespace vask
