/*
 * Locates the shipped runtimes and keeps the data root's copy of the node runtime in step with the
 * shipped one. The lookups answer nothing when a runtime is absent or does not match its manifest,
 * while copying reports failures as text naming the path. A sync compares manifests, copies into a
 * staging folder beside the target and swaps that in last, so a copy that fails half way leaves
 * the current runtime untouched. The overloads on the application only fetch the folders and
 * forward to the ones taking values.
 */
#include "services/runtimes.hpp"

#include <fmt/core.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/data_root.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"
#include "platform/package_stage.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> existing_dir(const std::optional<fs::path>& resource_dir, const fs::path& relative) {
  // An empty folder must stop here: joined with the relative part it would be looked up under the
  // working directory.
  if (!resource_dir || resource_dir->empty()) return std::nullopt;
  fs::path dir = *resource_dir / relative;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

// Turns the application's empty path into nothing, so callers have one form of "no folder" to
// handle.
std::optional<fs::path> app_resource_dir(const platform::App& app) {
  fs::path dir = app.resource_dir();
  if (dir.empty()) return std::nullopt;
  return dir;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file gives an empty string, not nothing: inserting no characters sets the fail bit on
  // the buffer, not on the input.
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

// A manifest that is not text counts as unreadable, like any other file that cannot be read.
std::optional<std::string> read_manifest(const fs::path& path) {
  auto text = read_small_file(path);
  if (text && !platform::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::string os_error(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return fmt::format("{} {}: {}", what, path.string(), ec.message());
}

// A path that does not exist counts as removed, and a symbolic link is removed without touching
// what it points to.
std::expected<void, std::string> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(os_error("cannot remove", path, ec));
  return {};
}

// Puts `staging` in the place of `target`. With both present the two are exchanged in one step,
// so `target` never goes missing and the old tree ends up at `staging` for removal; file systems
// without exchange fall back to remove-then-rename.
std::expected<void, std::string> swap_into_place(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  // The link itself is looked at, so a dangling link at the target still counts as present.
  const bool target_exists = fs::exists(fs::symlink_status(target, ec));
  if (target_exists) {
    auto exchanged = platform::exchange_folders(staging, target);
    if (exchanged) {
      // The new copy is in place; a leftover old tree only costs space and goes before the next copy.
      fs::remove_all(staging, ec);
      return {};
    }
    const int err = exchanged.error().value();
    // These codes are taken to mean that exchange is not supported here. After any other error the
    // old target is kept, since removing it could lose a working copy for nothing.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
      return std::unexpected(os_error("cannot swap in", target, exchanged.error()));
    // A rename cannot replace a folder that has content, so the old tree has to go first.
    if (auto removed = remove_tree(target); !removed) return removed;
  }
  // Rename works only within one file system, so staging has to be on the same one as the target.
  fs::rename(staging, target, ec);
  if (ec) return std::unexpected(os_error("cannot rename staging folder to", target, ec));
  return {};
}

}  // namespace

std::optional<fs::path> bundled_node_runtime_resource_dir(const std::optional<fs::path>& resource_dir) {
  return existing_dir(resource_dir, fs::path("node-runtime") / "current");
}

std::optional<fs::path> bundled_node_runtime_resource_dir(const platform::App& app) {
  return bundled_node_runtime_resource_dir(app_resource_dir(app));
}

std::optional<fs::path> bundled_engine_assets_dir(const std::optional<fs::path>& resource_dir) {
  return existing_dir(resource_dir, fs::path("engine-assets") / "current");
}

std::optional<fs::path> bundled_engine_assets_dir(const platform::App& app) {
  return bundled_engine_assets_dir(app_resource_dir(app));
}

std::optional<fs::path> shipped_bun_executable(const std::optional<fs::path>& resource_dir) {
  if (!resource_dir || resource_dir->empty()) return std::nullopt;
  const fs::path folder = *resource_dir / "bun-runtime";
  const fs::path exe = folder / "bun";
  std::error_code ec;
  // Also the existence test: a missing executable sets the error code.
  const auto size = fs::file_size(exe, ec);
  if (ec) return std::nullopt;
  const auto manifest_text = read_small_file(folder / "vask-bun-runtime.json");
  if (!manifest_text) return std::nullopt;
  // The last argument turns exceptions off; malformed text comes back as a discarded value
  // instead.
  const auto manifest = nlohmann::json::parse(*manifest_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
  const auto it = manifest.find("exeSize");
  // Keeps the conversion below from throwing or changing the value: 1000 passes, while -1, 1000.5
  // and a number in quotes give nothing.
  if (it == manifest.end() || !it->is_number_unsigned()) return std::nullopt;
  if (it->get<std::uint64_t>() != static_cast<std::uint64_t>(size)) return std::nullopt;
  return exe;
}

std::optional<fs::path> shipped_bun_executable(const platform::App& app) {
  return shipped_bun_executable(app_resource_dir(app));
}

// Merges into an existing target: files of the same name are overwritten and entries found only in
// the target stay, but a link that already exists there is an error. A caller wanting an exact
// copy must start with an empty or missing target.
std::expected<void, std::string> copy_dir_all(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(os_error("cannot create folder", target, ec));

  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(os_error("cannot read folder", source, ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(os_error("cannot read folder", source, ec));
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    // Links are not followed, so a link to a folder is handled as a link and cannot lead the
    // recursion outside the tree or round in a loop.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(os_error("cannot read entry", from, ec));

    if (fs::is_directory(status)) {
      if (auto copied = copy_dir_all(from, to); !copied) return copied;
    } else if (fs::is_symlink(status)) {
      // A node runtime links its tools (bin/npm -> ../lib/...); copying the link keeps relative
      // targets working and keeps links to folders from failing the copy.
      const fs::path link_target = fs::read_symlink(from, ec);
      if (ec) return std::unexpected(os_error("cannot read link", from, ec));
      fs::create_symlink(link_target, to, ec);
      if (ec) return std::unexpected(os_error("cannot create link", to, ec));
    } else {
      // Whatever is neither folder nor link comes here; copy_file refuses sockets and pipes with
      // an error, which ends the copy.
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) return std::unexpected(os_error("cannot copy", from, ec));
      // Carries the mode bits over so that programs stay executable. Failing to do so does not
      // stop the copy, and the next increment resets the error code.
      const fs::file_status source_status = fs::status(from, ec);
      if (!ec) fs::permissions(to, source_status.permissions(), fs::perm_options::replace, ec);
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops before its own
  // check and the error is caught here.
  if (ec) return std::unexpected(os_error("cannot read folder", source, ec));
  return {};
}

std::expected<std::optional<fs::path>, std::string> sync_node_runtime_copy(const std::optional<fs::path>& resource_dir,
                                                                           const std::optional<fs::path>& data_root) {
  const auto shipped = bundled_node_runtime_resource_dir(resource_dir);
  if (!shipped || !data_root) return std::optional<fs::path>();

  const fs::path copy = *data_root / "runtime" / "node" / "current";
  // The manifest is part of the copied tree, so after a successful sync the next run finds both
  // texts equal and copies nothing.
  const auto shipped_manifest = read_manifest(*shipped / "vask-runtime.json");
  const auto copy_manifest = read_manifest(copy / "vask-runtime.json");
  std::error_code ec;
  const bool copy_has_node = fs::exists(copy / "bin" / "node", ec);
  // Two manifests that cannot be read compare equal as well, so such a copy is kept as long as it
  // has bin/node.
  if (copy_has_node && shipped_manifest == copy_manifest) return std::optional<fs::path>(copy);

  // A sibling of the target, which keeps the final swap within one parent folder.
  const fs::path staging = copy.parent_path() / "current.staging";
  // Staging may remain from an interrupted run or from an old tree whose removal failed; copying
  // over it would mix two runtimes.
  if (fs::exists(fs::symlink_status(staging, ec)))
    if (auto removed = remove_tree(staging); !removed) return std::unexpected(removed.error());
  if (auto copied = copy_dir_all(*shipped, staging); !copied) return std::unexpected(copied.error());
  if (auto swapped = swap_into_place(staging, copy); !swapped) return std::unexpected(swapped.error());
  return std::optional<fs::path>(copy);
}

std::expected<std::optional<fs::path>, std::string> sync_node_runtime_copy(const platform::App& app) {
  return sync_node_runtime_copy(app_resource_dir(app), vask_data_root_dir(platform::process_env()));
}

}  // namespace vask
