// The floor the shell is measured against: the least GTK + WebKitGTK program that shows the same
// embedded page from the same asset scheme. It has no application object, no components, no
// setup hook and no services; its stand-in `window.__VASK_SHELL__.invoke` answers one constant
// runtime-info object over a raw script message handler with reply (and `listen` subscribes to
// nothing), so the page boots along the same path as in the shell.
//
//   baseline_webview              boot the page and stay up (start-up and memory figures)
//   baseline_webview --ipc-loop   boot, time raw script-message round trips in the page
//                                 (bench/ipc_loop.js), print its result as one JSON line and quit
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app_manifest.hpp"
#include "ipc_loop_js.hpp"
#include "platform/asset_protocol.hpp"

namespace {

constexpr const char* kHandler = "bench";
constexpr int kWarmup = 200;
constexpr int kTimed = 2000;

// A constant of the shape desktop_runtime_info answers in dev.
constexpr const char* kRuntimeInfo =
    R"({"daemonUrl":"http://127.0.0.1:23478","engineUrl":"http://127.0.0.1:5231","environment":"dev",)"
    R"("appVersion":")" VASK_BENCH_APP_VERSION R"(","accountBaseUrl":"","vaskServerBaseUrl":"","marketplaceUrl":""})";

constexpr const char* kStandInApi = R"JS((() => {
  const handler = window.webkit.messageHandlers.bench;
  const invoke = (command, args) =>
    handler.postMessage(JSON.stringify({ c: String(command), a: args === undefined ? {} : args })).then((r) => JSON.parse(r));
  // Events never arrive here; subscribing must still work, or the page's boot stops at its first listener.
  const listen = () => Promise.resolve(() => {});
  const emit = () => Promise.resolve();
  Object.defineProperty(window, "__VASK_SHELL__", { value: Object.freeze({ invoke, listen, emit, emitTo: emit }), enumerable: true });
})();)JS";

// The shared loop (bench/ipc_loop.js) waits for the boot itself, so the round trips meet a warm,
// idle page as the shell's do.
std::string ipc_loop_body() {
  return std::string("return (") + kIpcLoopSource + ")(\"raw\", warmup, timed).then((r) => JSON.stringify(r));";
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kRuntimeInfo);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_loop_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  int status = 0;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
  } else {
    std::fprintf(stderr, "ipc loop failed: %s\n", error ? error->message : "no result");
    status = 1;
  }
  std::fflush(stdout);
  g_clear_error(&error);
  if (value) g_object_unref(value);
  std::exit(status);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "warmup", g_variant_new_int32(kWarmup));
  g_variant_builder_add(&args, "{sv}", "timed", g_variant_new_int32(kTimed));
  static const std::string body = ipc_loop_body();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, on_loop_done,
                                                 nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool ipc_loop = argc > 1 && std::string_view(argv[1]) == "--ipc-loop";
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  const auto names = vask::manifest::app_names();
  platform::register_asset_protocol(context, names.app_scheme, names.app_host,
                                    platform::embedded_assets(names.asset_resource_prefix));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kStandInApi, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  if (ipc_loop) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  // The shell's main window size, so both render the same area.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "vask-ui://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
