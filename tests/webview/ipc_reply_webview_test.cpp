// The shell's answers to page calls, in a real web view with the real script API: every call
// settles with what the shell answered (values and failures, text outside Latin-1 included), and
// a long run of large answers leaves the shell standing. Answers once made as JavaScript strings
// of the shell's own were now and then freed twice, which aborted the shell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/ipc.hpp"
#include "webview_support.hpp"

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kPage = "<!doctype html><title>calls</title>";

platform::AppNames names() {
  return platform::AppNames{.app_scheme = "calls-scheme",
                            .app_host = "calls-host",
                            .message_handler = "callsHandler",
                            .script_global = "__CALLS__",
                            .event_global = "__CALLS_EVENT__",
                            .window_event_prefix = "calls-window:"};
}

// Large enough to live on the heap, and outside Latin-1 so that it is kept as UTF-16.
std::string long_text() { return "## 更新内容\n- \"quoted\" \\ and a NUL \u0001 " + std::string(300, 'x'); }

// Answers "echo" with the long text and "fail" with a failure, later, from the main loop, as
// the shell's asynchronous commands do.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  g_autofree char* raw = jsc_value_to_string(message);
  const auto call = json::parse(raw, nullptr, false);
  struct Pending {
    WebKitScriptMessageReply* reply;
    bool fail;
  };
  auto* pending = new Pending{webkit_script_message_reply_ref(reply), call.value("c", "") == "fail"};
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        if (p->fail)
          platform::answer_script_message(p->reply, std::unexpected(std::string("调用失败: ") + long_text()));
        else
          platform::answer_script_message(p->reply, json{{"text", long_text()}});
        webkit_script_message_reply_unref(p->reply);
        delete p;
        return G_SOURCE_REMOVE;
      },
      pending);
  return TRUE;
}

TEST(IpcRepliesInAWebView, EveryCallSettlesWithTheShellsAnswerThroughALongRun) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const auto app = names();
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  webview_test::serve_page_on_secure_scheme(context, app.app_scheme.c_str(), kPage);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  const std::string source = platform::script_api_source("main", {}, app);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  const std::string signal = "script-message-with-reply-received::" + app.message_handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_call), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, app.message_handler.c_str(), nullptr);

  webview_test::ViewWindow window(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)));
  ASSERT_TRUE(window.load(app.app_origin() + "/index.html"));

  static constexpr const char* kCalls = R"(
    const api = window.__CALLS__;
    const first = await api.invoke("echo", {});
    let failure = null;
    try {
      await api.invoke("fail", {});
    } catch (error) {
      failure = error;
    }
    let same = 0;
    for (let round = 0; round < 500; round++) {
      const answers = await Promise.all(Array.from({ length: 20 }, () => api.invoke("echo", {})));
      same += answers.filter((a) => a.text === first.text).length;
    }
    return JSON.stringify({ first, failure, same });)";
  const auto outcome = window.call(kCalls);
  ASSERT_TRUE(outcome.has_value());

  const auto got = json::parse(*outcome, nullptr, false);
  ASSERT_TRUE(got.is_object()) << *outcome;
  EXPECT_EQ(got["first"], json({{"text", long_text()}}));
  EXPECT_EQ(got["failure"], "调用失败: " + long_text());
  EXPECT_EQ(got["same"], 500 * 20);
}

}  // namespace
