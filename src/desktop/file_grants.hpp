#pragma once
// The paths the file dialogs have granted during this run: every answered path, and for a folder
// dialog everything inside the folder. Paths are compared after resolving symbolic links, both
// when a grant is made and when a path is checked, so a link can neither lead out of a granted
// folder nor keep a grant after it is pointed elsewhere. The check only finds the grant: the
// folder it covers is held open from the moment it was granted, and the file is reached beneath
// that folder in the open itself, so nothing that changes after the check leads out of it.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/beneath.hpp"

namespace vask {

// The absolute path with every symbolic link of its existing part resolved and the missing rest
// appended as written. Refused: a NUL byte, a relative path, any ".." component.
std::expected<std::filesystem::path, std::string> resolve_checked_path(std::string_view path);

// Whether `path` lies below `folder`, compared component by component ("/a/bc" is not below "/a/b";
// everything but "/" itself is below "/").
bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// Where a granted path leads: a path beneath a folder the grant holds open, to be reached with
// open_beneath(root->get(), relative, ..., links).
struct GrantedTarget {
  std::shared_ptr<const UniqueFd> root;
  std::filesystem::path relative;  // empty for the folder itself
  Links links;
};

class FileGrants {
 public:
  // Records a dialog's answer; `folder` for an answer of the folder dialog. A folder grant holds
  // the folder; a single file's grant holds its parent and follows no link beneath it. Where
  // that folder does not exist yet, its nearest existing ancestor is held instead and no link
  // is followed, so the missing part can be created but not redirected.
  void grant(const std::filesystem::path& answered, bool folder);
  // What to act on, or the refusal text.
  std::expected<GrantedTarget, std::string> check(std::string_view path) const;

 private:
  struct Grant {
    std::filesystem::path path;  // resolved
    bool folder;
    GrantedTarget target;  // where `path` itself leads
  };
  mutable std::mutex mutex_;
  std::vector<Grant> grants_;
};

}  // namespace vask
