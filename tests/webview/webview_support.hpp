#pragma once
// What the web-view tests share: a page served on a secure scheme of their own, a shown window
// holding one web view, and waits on the main loop for the page's load and for a script's answer.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace webview_test {

// Runs the main loop until `done` holds (or a limit that only stops a hang).
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(240));

// Registers `scheme` on `context` as secure, answering every request of it with `page`, which
// must outlive the context.
void serve_page_on_secure_scheme(WebKitWebContext* context, const char* scheme, const char* page);

// A shown toplevel window holding `view` (a new, floating web view), destroyed with this object.
class ViewWindow {
 public:
  explicit ViewWindow(WebKitWebView* view);
  ~ViewWindow();
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  WebKitWebView* view() const { return view_; }

  // Loads `uri` and runs the main loop until the load has finished.
  bool load(const std::string& uri);

  // Runs `body` in the page as an async function: the text it returns, or the failure's message;
  // nothing when it has not answered in time.
  std::optional<std::string> call(const char* body);

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
  bool loaded_ = false;
};

}  // namespace webview_test
