// The permission rule in a real web view, away from automation (whose session answers capture
// requests itself): WebKit's mock devices stand in for a microphone and a camera, two secure
// schemes play the app's origin and a stranger's, and the page reports what each request got.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/media_permission.hpp"
#include "webview_support.hpp"

namespace {

constexpr const char* kPage = "<!doctype html><title>capture</title>";

// What the page at `uri` gets for each kind of request, as one JSON text.
std::string requests_answered(WebKitWebContext* context, const std::string& uri) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  platform::guard_media_permissions(view, "app-scheme://app-host", true);
  webview_test::ViewWindow window(view);
  if (!window.load(uri)) return "the page did not load";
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
  return window.call(kAsk).value_or("the page did not answer");
}

TEST(MediaPermissionInAWebView, TheAppsPageRecordsSoundAndNothingElseCaptures) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  for (const char* scheme : {"app-scheme", "other-scheme"})
    webview_test::serve_page_on_secure_scheme(context, scheme, kPage);
  EXPECT_EQ(requests_answered(context, "app-scheme://app-host/index.html"),
            R"({"audio":"granted","video":"NotAllowedError","both":"NotAllowedError"})");
  EXPECT_EQ(requests_answered(context, "other-scheme://app-host/index.html"),
            R"({"audio":"NotAllowedError","video":"NotAllowedError","both":"NotAllowedError"})");
}

}  // namespace
