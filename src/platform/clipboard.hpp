#pragma once
// The system clipboard (the X11 CLIPBOARD selection through GTK). Main thread only.
#include <expected>
#include <string>

namespace platform {

struct ClipboardError {
  enum class Step { Open, Write };
  Step step;
  std::string message;
};

// Makes `text` the clipboard's content. The program keeps answering for it until another
// program takes the selection or this one ends.
std::expected<void, ClipboardError> set_clipboard_text(const std::string& text);

}  // namespace platform
