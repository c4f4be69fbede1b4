/*
 * Carries messages from a page's script to the shell's routes and brings the answers back.
 * Attaching to a window injects the script with its names, secret, label and operations filled in,
 * then connects and registers the message handler. The handler checks the page, the message's form
 * and the secret, picks a route by the message's kind, and answers through a function that may be
 * called later and from another thread. Window and routes are held by plain pointer, so both must
 * outlive the signal connection.
 */
#include "platform/ipc.hpp"

#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <fstream>

#include "platform/ipc_message.hpp"
#include "platform/runtime.hpp"
#include "platform/window.hpp"
#include "script_api_js.hpp"

namespace platform {
namespace {

std::string random_hex(size_t bytes) {
  std::string out;
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  static constexpr char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    unsigned char b = 0;
    if (!urandom.read(reinterpret_cast<char*>(&b), 1)) b = static_cast<unsigned char>(g_random_int());
    // High half first, so 0xA7 gives "a7" and the result has two characters per byte.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again without end. The pattern must not be empty, since an empty one matches at every
  // position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The signal handler's user data. It owns neither pointer; the closure's destroy function deletes
// only the struct itself.
struct Binding {
  Window* window;
  const IpcRoutes* routes;
};

}  // namespace

// The envelope travels as the reply's error message, which WebKit turns into a string by itself.
// A reply value would have to be a JavaScript string made in a JSC context of ours, and such a
// string handed to WebKit was now and then freed twice (the allocator then aborts the shell), so
// the shell makes no JavaScript values at all; the page's script reads the envelope from the
// rejection.
void answer_script_message(WebKitScriptMessageReply* reply,
                           const std::expected<nlohmann::ordered_json, std::string>& result) {
  nlohmann::ordered_json envelope;
  if (result)
    envelope["ok"] = *result;
  else
    envelope["err"] = result.error();
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default would throw and leave
  // the page without an answer.
  const std::string text = envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

namespace {

Reply make_reply(WebKitScriptMessageReply* reply) {
  // Held until the last copy of the answering function goes. That can be on a worker thread, so the
  // release itself is handed to the main thread: WebKit objects are touched there only.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 [](WebKitScriptMessageReply* r) {
                                                   if (is_main_thread())
                                                     webkit_script_message_reply_unref(r);
                                                   else
                                                     post_main([r] { webkit_script_message_reply_unref(r); });
                                                 });
  // Shared by all copies of the returned function, because each copy must see that another has
  // already answered.
  auto once = std::make_shared<std::atomic<bool>>(false);
  return [held, once](std::expected<nlohmann::ordered_json, std::string> result) {
    // The exchange returns the old value, so exactly one caller sees false and goes on, even when
    // two threads answer together; later answers are dropped.
    if (once->exchange(true)) return;
    if (is_main_thread()) {
      answer_script_message(held.get(), result);
      return;
    }
    // The posted closure owns the result and shares the reply object, so both last until the main
    // thread runs it, whatever the worker has released by then.
    post_main([held, result = std::move(result)] { answer_script_message(held.get(), result); });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // Made before the first check so that refusals can be answered too.
  Reply reply = make_reply(raw_reply);
  Window& window = *binding->window;
  if (!jsc_value_is_string(value) || !window.shows_app_page()) {
    reply(std::unexpected(std::string("ipc refused")));
    return TRUE;
  }
  g_autofree char* raw = jsc_value_to_string(value);
  auto parsed = parse_ipc_message(raw ? std::string_view(raw) : std::string_view());
  if (!parsed) {
    reply(std::unexpected("ipc refused: " + parsed.error()));
    return TRUE;
  }
  nlohmann::ordered_json& message = *parsed;
  // The object test has to come first, since indexing another type by key throws. On an object,
  // indexing a missing "t" or "c" inserts null, which then fails the string test.
  if (!message.is_object() || !message.contains("k") || message["k"] != ipc_secret() || !message["t"].is_string() ||
      !message["c"].is_string()) {
    reply(std::unexpected(std::string("ipc refused")));
    return TRUE;
  }
  std::string kind = message["t"], name = message["c"];
  // Moved, never copied: the page decides how big these are.
  nlohmann::ordered_json args =
      message.contains("a") && message["a"].is_object() ? std::move(message["a"]) : nlohmann::ordered_json::object();
  // Moves the value out of the arguments, so a key can be taken only once; a missing key gives the
  // fallback.
  auto take = [&args](const char* key, nlohmann::ordered_json fallback) {
    auto it = args.find(key);
    return it == args.end() ? fallback : std::move(*it);
  };
  const IpcRoutes& routes = *binding->routes;

  if (kind == "invoke") {
    InvokeRequest request{name, std::move(args), window.label()};
    // The handler gets a copy of the reply and may keep it to answer later. Returning false means
    // it will not answer, so the error is sent here. This is the only route tested for being set;
    // the others must be.
    if (!routes.invoke || !routes.invoke(request, reply)) reply(std::unexpected("command " + name + " not found"));
  } else if (kind == "emit") {
    routes.emit(name, take("payload", nullptr));
    // A default JSON value is null, so the page receives {"ok":null} once the event has been
    // passed on.
    reply(nlohmann::ordered_json());
  } else if (kind == "emitTo") {
    auto label = args.find("label");
    if (label == args.end() || !label->is_string()) {
      reply(std::unexpected(std::string("emitTo: label must be a string")));
    } else {
      std::string target = label->get<std::string>();
      routes.emit_to(target, name, take("payload", nullptr));
      reply(nlohmann::ordered_json());
    }
  } else if (kind == "window") {
    // The grant is looked up under the window's own label, before the operation runs. For an
    // operation named "close", the refusal names window:allow-close.
    if (!routes.window_op_allowed(window.label(), name)) {
      reply(std::unexpected("window." + name + " not allowed. Permissions associated with this command: window:allow-" +
                            name));
    } else {
      reply(routes.window_op(window, name, take("args", nlohmann::ordered_json::array())));
    }
  } else {
    reply(std::unexpected("unknown message kind " + kind));
  }
  return TRUE;
}

}  // namespace

const std::string& ipc_secret() {
  // Made on first use and then fixed, so the scripts of all windows carry the same 64 hex digits
  // that incoming messages are compared with.
  static const std::string secret = random_hex(32);
  return secret;
}

nlohmann::ordered_json window_event_names(const AppNames& names) {
  return {{"resized", names.window_event(kWindowResized)},
          {"scaleChanged", names.window_event(kWindowScaleChanged)},
          {"focusChanged", names.window_event(kWindowFocusChanged)}};
}

std::string script_api_source(const std::string& label, const std::vector<std::string>& window_operations,
                              const AppNames& names) {
  nlohmann::ordered_json page_names{
      {"scriptGlobal", names.script_global},       {"eventGlobal", names.event_global},
      {"messageHandler", names.message_handler},   {"dragRegionAttribute", names.drag_region_attribute},
      {"windowEvents", window_event_names(names)},
  };
  std::string script(kScriptApiSource);
  // Dumping as JSON supplies the quotes and escapes that make a value a JavaScript literal. Each
  // pass also scans text put in by earlier ones, so names and label must not contain a placeholder
  // that is filled later.
  replace_all(script, "@NAMES@", page_names.dump());
  replace_all(script, "@SECRET@", ipc_secret());
  replace_all(script, "@LABEL@", nlohmann::ordered_json(label).dump());
  replace_all(script, "@OPERATIONS@", nlohmann::ordered_json(window_operations).dump());
  return script;
}

void attach_ipc(Window& window, const std::vector<std::string>& window_operations, const IpcRoutes* routes,
                const AppNames& names) {
  std::string source = script_api_source(window.label(), window_operations, names);
  std::string allow = names.app_origin() + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(window.content_manager(), script);

  auto* binding = new Binding{&window, routes};
  std::string signal = "script-message-with-reply-received::" + names.message_handler;
  // The destroy function frees the binding when the handler is disconnected or the content manager
  // goes away. The signal's detail must equal the name registered below, or the messages would not
  // reach this handler.
  g_signal_connect_data(
      window.content_manager(), signal.c_str(), G_CALLBACK(on_message), binding,
      +[](gpointer p, GClosure*) { delete static_cast<Binding*>(p); }, GConnectFlags(0));
  // Registered after the signal is connected, so no message can arrive before there is a handler
  // for it.
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content_manager(),
                                                                         names.message_handler.c_str(), nullptr);
}

}  // namespace platform
