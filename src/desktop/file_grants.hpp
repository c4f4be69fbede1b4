#pragma once
// The paths the file dialogs have granted during this run: every answered path, and for a folder
// dialog everything inside the folder. Paths are compared after resolving symbolic links, both
// when a grant is made and when a path is checked, so a link can neither lead out of a granted
// folder nor keep a grant after it is pointed elsewhere.
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vask {

// The absolute path with every symbolic link of its existing part resolved and the missing rest
// appended as written. Refused: a NUL byte, a relative path, any ".." component.
std::expected<std::filesystem::path, std::string> resolve_checked_path(std::string_view path);

// Whether `path` lies below `folder`, compared component by component ("/a/bc" is not below "/a/b";
// everything but "/" itself is below "/").
bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

class FileGrants {
 public:
  // Records a dialog's answer; `folder` for an answer of the folder dialog.
  void grant(const std::filesystem::path& answered, bool folder);
  // The resolved path to act on, or the refusal text.
  std::expected<std::filesystem::path, std::string> check(std::string_view path) const;

 private:
  struct Grant {
    std::filesystem::path path;
    bool folder;
  };
  mutable std::mutex mutex_;
  std::vector<Grant> grants_;
};

}  // namespace vask
