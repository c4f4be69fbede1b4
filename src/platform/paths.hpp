#pragma once
// Where the running program and its per-user folders are. Pure look-ups, no product logic.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.hpp"

namespace platform {

// The running executable (/proc/self/exe), or nothing when it cannot be read.
std::optional<std::filesystem::path> current_exe();

// The per-application data directory: XDG_DATA_HOME when it is an absolute path, else
// HOME/.local/share, joined with the application identifier. Nothing is created.
std::expected<std::filesystem::path, std::string> app_data_dir(const EnvSnapshot& env, std::string_view identifier);

// The process's working directory, or nothing when it is gone or unreadable.
std::optional<std::filesystem::path> current_dir();

}  // namespace platform
