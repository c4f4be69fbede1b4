/*
 * Shows native file choosers and turns their response into a path, a URL or nothing.
 * DialogsComponent::show posts the work to the main thread and blocks its own thread on a future;
 * show_native_file_dialog builds the chooser and returns at once, and on_response later fulfils
 * the promise through the stored callback. dialog_answer_path is a separate step for callers that
 * need a local path.
 */
#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/application.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/runtime.hpp"

namespace platform {
namespace {

GtkFileChooserAction action_of(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::SaveFile:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::PickFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::PickFile:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

const char* accept_label(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::SaveFile:
      return "_Save";
    case FileDialogKind::PickFolder:
      return "_Select";
    case FileDialogKind::PickFile:
      break;
  }
  return "_Open";
}

// A shown dialog and who waits for its answer; it lives until the answer.
struct Pending {
  // Holds the reference that keeps the native dialog alive after show_native_file_dialog has
  // returned.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(FileDialogResult)> done;
};

// Takes ownership of the Pending passed as signal data, so it is freed whichever response arrives.
// Anything but an accept, or an accept without a file, leaves the answer empty, which callers see
// as a cancelled dialog.
void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<FileDialogAnswer> answer;
  g_autoptr(GFile) file =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (file) {
    g_autofree char* path = g_file_get_path(file);
    g_autofree char* uri = path ? nullptr : g_file_get_uri(file);
    answer = path ? FileDialogAnswer{FileDialogAnswer::Kind::Path, path}
                  : FileDialogAnswer{FileDialogAnswer::Kind::Url, uri ? uri : ""};
  }
  // The callback is moved out first, so that Pending and its dialog reference are gone before the
  // caller's code runs.
  auto done = std::move(pending->done);
  pending.reset();
  done(answer);
}

}  // namespace

std::expected<std::filesystem::path, std::string> dialog_answer_path(const FileDialogAnswer& answer) {
  if (answer.kind == FileDialogAnswer::Kind::Path) return std::filesystem::path(answer.value);
  g_autofree char* host = nullptr;
  g_autofree char* path = g_filename_from_uri(answer.value.c_str(), &host, nullptr);
  bool local = path && path[0] == '/' && (!host || host[0] == '\0' || std::string_view(host) == "localhost");
  if (!local) return std::unexpected(std::string("URL is not a valid path"));
  return std::filesystem::path(path);
}

void show_native_file_dialog(const FileDialogRequest& request, GtkWindow* parent,
                             std::function<void(FileDialogResult)> done) {
  const char* title = request.title ? request.title->c_str() : nullptr;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, action_of(request.kind), accept_label(request.kind), "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  if (request.directory) gtk_file_chooser_set_current_folder(chooser, request.directory->c_str());
  if (request.file_name && request.kind == FileDialogKind::SaveFile)
    gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
  if (request.kind == FileDialogKind::SaveFile) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // The extension "png" becomes the pattern "*.png".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (parent) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* pending = new Pending{GObjectPtr<GtkFileChooserNative>(dialog), std::move(done)};
  // From here on_response owns pending. It is connected before the dialog is shown, so no response
  // can be missed.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::expected<void, std::string> DialogsComponent::initialize(App& app) {
  // Borrowed, not owned: the App must outlive later calls to show, which refuses to run while this
  // is null.
  app_ = &app;
  return {};
}

FileDialogResult DialogsComponent::show(const FileDialogRequest& request) const {
  if (is_main_thread()) return std::unexpected(std::string("a file dialog cannot be waited for on the main thread"));
  if (!app_) return std::unexpected(std::string("the dialog component has not started"));
  // Shared because std::function needs a copyable callable and a promise can only be moved. The
  // copies in both lambdas keep it alive until the answer is set.
  auto answer = std::make_shared<std::promise<FileDialogResult>>();
  auto result = answer->get_future();
  App* app = app_;
  post_main([app, request, answer] {
    GtkWindow* parent = nullptr;
    // The label is resolved on the main thread when the dialog is about to open. If the window is
    // gone by then, the dialog opens without a parent and is not modal.
    if (request.parent)
      if (Window* w = app->windows().get(*request.parent)) parent = w->gtk();
    show_native_file_dialog(request, parent, [answer](FileDialogResult r) { answer->set_value(std::move(r)); });
  });
  // Waits without a time limit, for as long as the person leaves the dialog open.
  return result.get();
}

}  // namespace platform
