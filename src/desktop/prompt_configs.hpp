#pragma once
// Named prompt configurations kept as small text files under "prompt-configs" in the
// application data directory. The contents are opaque text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

inline constexpr uint64_t kPromptConfigLimit = 524'288;

// The commands' work against a given application data directory.
CommandResult read_prompt_config(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                 std::string_view name);
CommandResult write_prompt_config(const std::expected<std::filesystem::path, std::string>& app_data_dir,
                                  std::string_view name, std::string_view contents);

CommandResult desktop_read_prompt_config(platform::App& app, const PromptNameArgs& args);
CommandResult desktop_write_prompt_config(platform::App& app, const PromptWriteArgs& args);

}  // namespace vask
