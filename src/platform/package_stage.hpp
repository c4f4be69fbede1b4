#pragma once
// Unpacking a downloaded program package (a gzip tar) into a fresh folder beside the
// installation, and exchanging that folder with the installation in one step.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace platform {

struct PackageRules {
  uint64_t max_entries = 10000;
  uint64_t max_bytes = 1024ull * 1024 * 1024;  // unpacked, all files together
  // An executable regular file that must sit at the package's top.
  std::string required_executable;
};

// Creates a fresh folder next to `install_dir` (same file system, so it can be exchanged).
std::expected<std::filesystem::path, std::string> make_staging_dir(const std::filesystem::path& install_dir);

// Unpacks `package` into the empty folder `staging`. Accepted: relative names without ".." or NUL,
// regular files, folders, and symbolic links whose target stays inside. Anything else (hard links,
// devices, fifos, sockets, setuid or setgid bits, names or links leaving the folder) is refused,
// as is a package beyond the rules' caps or without the required executable. Owners are never
// applied. On failure the folder may hold part of the package; the caller removes it.
std::expected<void, std::string> unpack_package(std::span<const uint8_t> package, const std::filesystem::path& staging,
                                                const PackageRules& rules);

// Exchanges two existing folders atomically. There is deliberately no fallback: removing one and
// renaming the other could leave neither in place. The error is the system's, for callers that
// decide on it.
std::expected<void, std::error_code> exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
