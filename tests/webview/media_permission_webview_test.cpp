// The permission rule in a real web view, away from automation (whose session answers capture
// requests itself): WebKit's mock devices stand in for a microphone and a camera, two secure
// schemes play the app's origin and a stranger's, and the page reports what each request got.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/media_permission.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = "<!doctype html><title>capture</title>";

// Answers every request of a scheme with the one page.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
}

// Runs the main loop until `done` holds (or a limit that only stops a hang).
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// What the page at `uri` gets for each kind of request, as one JSON text.
std::string requests_answered(WebKitWebContext* context, const std::string& uri) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  platform::guard_media_permissions(view, "app-scheme://app-host", true);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  webkit_web_view_load_uri(view, uri.c_str());
  std::optional<std::string> answer;
  if (spin_until([&] { return loaded; })) {
    static constexpr const char* kAsk = R"(
      const answers = {};
      for (const [name, constraints] of [["audio", {audio: true}], ["video", {video: true}],
                                         ["both", {audio: true, video: true}]]) {
        try {
          const stream = await navigator.mediaDevices.getUserMedia(constraints);
          stream.getTracks().forEach((track) => track.stop());
          answers[name] = "granted";
        } catch (error) {
          answers[name] = error.name;
        }
      }
      return JSON.stringify(answers);)";
    webkit_web_view_call_async_javascript_function(
        view, kAsk, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(JSCValue) value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          g_autofree char* text = value ? jsc_value_to_string(value) : nullptr;
          *static_cast<std::optional<std::string>*>(data) = text ? text : error ? error->message : "?";
        },
        &answer);
    spin_until([&] { return answer.has_value(); });
  }
  gtk_widget_destroy(window);
  return answer.value_or("the page did not answer");
}

TEST(MediaPermissionInAWebView, TheAppsPageRecordsSoundAndNothingElseCaptures) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app-scheme", "other-scheme"}) {
    webkit_web_context_register_uri_scheme(context, scheme, serve_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  }
  EXPECT_EQ(requests_answered(context, "app-scheme://app-host/index.html"),
            R"({"audio":"granted","video":"NotAllowedError","both":"NotAllowedError"})");
  EXPECT_EQ(requests_answered(context, "other-scheme://app-host/index.html"),
            R"({"audio":"NotAllowedError","video":"NotAllowedError","both":"NotAllowedError"})");
}

}  // namespace
