#pragma once
// The operations a page may call on its own window, by their snake-case names (the page's grants
// decide which it may call; this is what each one does).
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

class Window;

// Runs `op` with its JSON arguments (an array) on the main thread; the answer, or why not.
std::expected<nlohmann::ordered_json, std::string> run_window_operation(Window& window, std::string_view op,
                                                                        const nlohmann::ordered_json& args);

}  // namespace platform
