/*
 * Unpacks a gzip tar held in memory into a folder beside the installation and swaps the two. The
 * calls go make_staging_dir, unpack_package, exchange_folders; after the swap the old installation
 * sits under the staging name. Entries stream one at a time from a libarchive reader to a
 * libarchive disk writer, and each header passes its checks before that entry is written. A
 * refusal midway leaves the earlier entries on disk.
 */
#include "platform/package_stage.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace platform {
namespace {

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The handle must still be alive here, so callers build this text before their unique_ptr frees
// it.
std::string archive_text(archive* a, std::string_view what) {
  const char* msg = archive_error_string(a);
  return std::string(what) + ": " + (msg ? msg : "unknown archive error");
}

// The entry's name as a relative path with no "." or ".." parts, or an error naming it.
std::expected<fs::path, std::string> checked_name(const char* raw) {
  if (!raw || !*raw) return std::unexpected(std::string("package entry without a name"));
  std::string_view name(raw);
  if (name.starts_with('/')) return std::unexpected("package entry with an absolute name: " + std::string(name));
  fs::path clean;
  // Rebuilding part by part turns "./bin//app" into "bin/app" and "./" into an empty path, which
  // unpack_package takes for the top folder. A ".." is refused wherever it stands, so "a/../b"
  // fails although it would stay inside.
  for (const auto& part : fs::path(name)) {
    if (part == "..") return std::unexpected("package entry leaving the folder: " + std::string(name));
    if (part.empty() || part == ".") continue;
    clean /= part;
  }
  if (clean.empty()) return fs::path();
  return clean;
}

// Counts folder levels from the text alone, without looking at the disk. For entry "bin/run",
// target "../lib/x" goes 1, 0, 1, 2 and passes.
bool link_stays_inside(const fs::path& entry, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  int depth = 0;
  // Walk from the link's folder; every step must stay at or below the top.
  for (const auto& part : entry.parent_path() / fs::path(target)) {
    if (part == "..") {
      // Tested at each step, not on the final depth: from "bin/run", "../../top/x" would end at 1
      // but passes through -1, so it is refused.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

}  // namespace

std::expected<fs::path, std::string> make_staging_dir(const fs::path& install_dir) {
  // For "/opt/app" the pattern is "/opt/.app.update-XXXXXX". mkdtemp overwrites the X's in place,
  // so the same string holds the real name afterwards.
  std::string pattern =
      (install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return std::unexpected("cannot create a staging folder beside " + install_dir.string() + ": " +
                           std::strerror(errno));
  return fs::path(pattern);
}

std::expected<void, std::string> unpack_package(std::span<const uint8_t> package, const fs::path& staging,
                                                const PackageRules& rules) {
  std::error_code ec;
  // The disk writer is told to refuse symbolic links along a path, so links leading to the staging
  // folder itself are resolved first.
  const fs::path root = fs::canonical(staging, ec);
  if (ec) return std::unexpected("cannot resolve the staging folder: " + ec.message());

  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK)
    return std::unexpected(archive_text(in.get(), "cannot read the package"));

  // The disk writer resolves relative names against the process's working folder, which a
  // threaded program cannot move; every name is therefore made absolute under the resolved root.
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

  uint64_t entries = 0, bytes = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return std::unexpected(archive_text(in.get(), "cannot read the package"));
    if (++entries > rules.max_entries) return std::unexpected(std::string("package has too many entries"));

    auto name = checked_name(archive_entry_pathname(entry));
    if (!name) return std::unexpected(name.error());
    const std::string shown = name->string();
    if (archive_entry_hardlink(entry)) return std::unexpected("package entry is a hard link: " + shown);
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return std::unexpected("package entry is a special file: " + shown);
    if (archive_entry_mode(entry) & (S_ISUID | S_ISGID))
      return std::unexpected("package entry is setuid or setgid: " + shown);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*name, target))
        return std::unexpected("package entry links outside the folder: " + shown);
    }
    // Only a folder may carry an empty name. Skipping it means the entry's mode and time are not
    // applied to the staging folder.
    if (name->empty()) {
      if (type != AE_IFDIR) return std::unexpected(std::string("package entry without a name"));
      continue;  // the top folder itself
    }
    if (type == AE_IFREG) {
      const auto size = archive_entry_size(entry);
      // Written as a subtraction because adding first could overflow; bytes never exceeds
      // max_bytes, so this cannot wrap. With a cap of 100 and 90 used, a file of 10 fits and one
      // of 11 is refused.
      if (size < 0 || static_cast<uint64_t>(size) > rules.max_bytes - bytes)
        return std::unexpected(std::string("package is larger than allowed"));
      bytes += static_cast<uint64_t>(size);
    }

    archive_entry_set_pathname(entry, (root / *name).c_str());
    archive_entry_set_uid(entry, ::getuid());
    archive_entry_set_gid(entry, ::getgid());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected(archive_text(out.get(), "cannot unpack " + shown));
    if (type == AE_IFREG) {
      const void* block;
      size_t len;
      la_int64_t offset;
      uint64_t written = 0;
      while ((rc = archive_read_data_block(in.get(), &block, &len, &offset)) == ARCHIVE_OK) {
        written += len;
        // The cap was charged with the declared size, so data beyond that size is refused before
        // it is written.
        if (written > static_cast<uint64_t>(archive_entry_size(entry)))
          return std::unexpected(std::string("package is larger than allowed"));
        if (archive_write_data_block(out.get(), block, len, offset) != ARCHIVE_OK)
          return std::unexpected(archive_text(out.get(), "cannot unpack " + shown));
      }
      if (rc != ARCHIVE_EOF) return std::unexpected(archive_text(in.get(), "cannot read the package"));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected(archive_text(out.get(), "cannot unpack " + shown));
  }
  // libarchive applies some folder modes and times only at close, once the contents exist, so an
  // error here still fails the unpack.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(archive_text(out.get(), "cannot finish unpacking"));

  if (!rules.required_executable.empty()) {
    struct stat st {};
    const fs::path exe = root / rules.required_executable;
    // lstat does not follow links: a symbolic link under this name is refused even when it points
    // at an executable.
    if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
      return std::unexpected("package has no executable " + rules.required_executable + " at its top");
  }
  return {};
}

// Both paths must exist on one file system; otherwise the kernel refuses and neither moves.
std::expected<void, std::error_code> exchange_folders(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace platform
