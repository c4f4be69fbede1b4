#pragma once
// The runtimes shipped in the application's resource folder (a node runtime, the engine's assets,
// a bun executable) and the daemon's private copy of the node runtime under the data root.
//
// Each function takes the resource folder and the data root as values so tests can point them at
// temporary folders; the overloads on the application read them from the running program.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {
class App;
}

namespace vask {

// node-runtime/current in the resource folder, when that folder exists.
std::optional<std::filesystem::path> bundled_node_runtime_resource_dir(
    const std::optional<std::filesystem::path>& resource_dir);
std::optional<std::filesystem::path> bundled_node_runtime_resource_dir(const platform::App& app);

// engine-assets/current in the resource folder, when that folder exists.
std::optional<std::filesystem::path> bundled_engine_assets_dir(
    const std::optional<std::filesystem::path>& resource_dir);
std::optional<std::filesystem::path> bundled_engine_assets_dir(const platform::App& app);

// bun-runtime/bun, only when bun-runtime/vask-bun-runtime.json names its exact size in `exeSize`;
// a truncated or swapped executable gives nothing.
std::optional<std::filesystem::path> shipped_bun_executable(const std::optional<std::filesystem::path>& resource_dir);
std::optional<std::filesystem::path> shipped_bun_executable(const platform::App& app);

// Brings runtime/node/current under the data root up to the shipped node runtime and gives that
// folder; nothing when there is no shipped runtime or no data root. The copy is redone only when
// the two "vask-runtime.json" differ (byte for byte) or the copy lacks bin/node.
std::expected<std::optional<std::filesystem::path>, std::string> sync_node_runtime_copy(
    const std::optional<std::filesystem::path>& resource_dir, const std::optional<std::filesystem::path>& data_root);
std::expected<std::optional<std::filesystem::path>, std::string> sync_node_runtime_copy(const platform::App& app);

// Copies a folder tree; symbolic links are recreated as links with the same target. Stops at the
// first error.
std::expected<void, std::string> copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vask
