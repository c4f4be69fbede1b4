/*
 * Lets a test wait in straight-line code for WebKit's asynchronous results. Loading a page and
 * calling a script each start a request, then iterate the default main context until a callback
 * dispatched there sets a flag or fills a cell. A scheme must be registered before a view loads a
 * URI that uses it.
 */
#include "webview_support.hpp"

#include <memory>

namespace webview_test {

bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void serve_page_on_secure_scheme(WebKitWebContext* context, const char* scheme, const char* page) {
  webkit_web_context_register_uri_scheme(
      context, scheme,
      +[](WebKitURISchemeRequest* request, gpointer data) {
        // The stream reads the page's bytes in place, with -1 meaning NUL-terminated and no
        // destroy function, hence the lifetime rule on `page`.
        g_autoptr(GInputStream) stream =
            g_memory_input_stream_new_from_data(static_cast<const char*>(data), -1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
      },
      const_cast<char*>(page), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);
}

ViewWindow::ViewWindow(WebKitWebView* view) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), view_(view) {
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded_);
}

ViewWindow::~ViewWindow() {
  // Must precede the destroy: the window may hold the last reference to the view, and the handler
  // writes through a pointer into this object.
  g_signal_handlers_disconnect_by_data(view_, &loaded_);
  gtk_widget_destroy(window_);
}

bool ViewWindow::load(const std::string& uri) {
  // Cleared first, or a second load would return at once on the earlier result. WebKit also
  // reports FINISHED after a failed load, so true does not prove success.
  loaded_ = false;
  webkit_web_view_load_uri(view_, uri.c_str());
  return spin_until([&] { return loaded_; });
}

std::optional<std::string> ViewWindow::call(const char* body) {
  // Shared with the callback, which may still come after a wait that gave up.
  auto answer = std::make_shared<std::optional<std::string>>();
  webkit_web_view_call_async_javascript_function(
      view_, body, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<std::optional<std::string>>> cell(
            static_cast<std::shared_ptr<std::optional<std::string>>*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A thrown script error yields no value, so its message becomes the answer; some text is
        // stored in each case, which ends the wait.
        g_autofree char* text = value ? jsc_value_to_string(value) : nullptr;
        **cell = text ? text : error ? error->message : "?";
      },
      new std::shared_ptr<std::optional<std::string>>(answer));
  if (!spin_until([&] { return answer->has_value(); })) return std::nullopt;
  return *answer;
}

}  // namespace webview_test
