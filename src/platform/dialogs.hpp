#pragma once
// The dialog component: native file and folder dialogs. A dialog is shown on the main thread and
// does not block it; a caller elsewhere waits for the answer. Callers take a FileDialogProvider,
// so tests can answer in place of a person.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/component.hpp"

typedef struct _GtkWindow GtkWindow;

namespace platform {

enum class FileDialogKind { PickFile, SaveFile, PickFolder };

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::PickFile;
  std::optional<std::string> title;
  std::optional<std::filesystem::path> directory;  // where the dialog starts
  std::optional<std::string> file_name;            // proposed name (save dialogs)
  std::vector<FileDialogFilter> filters;
  std::optional<std::string> parent;  // label of the parent window, when that window exists
};

// A chosen location: a local path, or a URL for a location the file system cannot name.
struct FileDialogAnswer {
  enum class Kind { Path, Url };
  Kind kind = Kind::Path;
  std::string value;
};

// Nothing when the dialog was cancelled.
using FileDialogResult = std::expected<std::optional<FileDialogAnswer>, std::string>;
// Shows a dialog and waits until it closes. Never called on the main thread.
using FileDialogProvider = std::function<FileDialogResult(const FileDialogRequest&)>;

// The local path of an answer: a path as it is; a file URL whose host is absent or "localhost"
// gives its decoded path; anything else is "URL is not a valid path".
std::expected<std::filesystem::path, std::string> dialog_answer_path(const FileDialogAnswer& answer);

// Shows the GTK dialog; on the main thread only. `done` runs on the main thread once it closes.
void show_native_file_dialog(const FileDialogRequest& request, GtkWindow* parent,
                             std::function<void(FileDialogResult)> done);

class DialogsComponent final : public Component {
 public:
  std::string name() const override { return "dialog"; }
  std::expected<void, std::string> initialize(App& app) override;
  // Shows the dialog on the main thread and waits for its answer; refuses to run on the main
  // thread itself, which would wait for itself.
  FileDialogResult show(const FileDialogRequest& request) const;

 private:
  App* app_ = nullptr;
};

}  // namespace platform
