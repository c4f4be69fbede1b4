#pragma once
// The service start-up sequence run once by the setup hook, and its steps.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/environment.hpp"

namespace platform {
class App;
}

namespace vask {

struct DesktopRuntimeState;
void cleanup_stale_local_service_ports(DesktopRuntimeState& state, DesktopEnvironment environment);
std::expected<void, std::string> install_cli_tool(platform::App& app);
std::expected<void, std::string> start_account(platform::App& app);
std::expected<void, std::string> start_server(platform::App& app);
std::expected<void, std::string> wait_for_tcp_port(uint16_t port, std::string_view service);

// Whether the shipped command-line tool should be copied over the installed one.
bool cli_tool_needs_copy(const std::filesystem::path& shipped, const std::filesystem::path& target);
// "[4242, 4311]".
std::string pid_list_text(const std::vector<uint32_t>& pids);

}  // namespace vask
