/*
 * Offers a string as the clipboard's content on demand instead of handing it over at once.
 * set_clipboard_text registers a heap copy of the text with two callbacks: GTK calls provide when
 * some program pastes, and release when the content is replaced. The copy therefore has to outlive
 * the call that made it.
 */
#include "platform/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "platform/runtime.hpp"

namespace platform {
namespace {

void provide(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void release(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

std::expected<void, ClipboardError> set_clipboard_text(const std::string& text) {
  if (!is_main_thread())
    return std::unexpected(
        ClipboardError{ClipboardError::Step::Open, "the clipboard is reachable from the main thread only"});
  GdkDisplay* display = gdk_display_get_default();
  GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
  if (!clipboard) return std::unexpected(ClipboardError{ClipboardError::Step::Open, "no display connection"});

  g_autoptr(GtkTargetList) list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  auto free_table = [&count](GtkTargetEntry* table) { gtk_target_table_free(table, count); };
  // The deleter reads count by reference because the table's length is known only after the
  // constructor's argument has filled it in.
  std::unique_ptr<GtkTargetEntry, decltype(free_table)> targets(gtk_target_table_new_from_list(list, &count),
                                                                free_table);
  // The clipboard owns the text once it takes the selection, and frees it through `release`.
  auto held = std::make_unique<std::string>(text);
  // When this fails GTK ignores both callbacks, so held still owns the text and frees it on
  // return. Giving it up before the result is known would leak it.
  if (!gtk_clipboard_set_with_data(clipboard, targets.get(), static_cast<guint>(count), provide, release, held.get()))
    return std::unexpected(ClipboardError{ClipboardError::Step::Write, "the clipboard selection could not be taken"});
  held.release();
  return {};
}

}  // namespace platform
