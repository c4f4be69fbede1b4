#include "platform/navigation.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <deque>
#include <iostream>
#include <optional>

#include "platform/window.hpp"

namespace platform {
namespace {

// Addresses the user reached by a link lately, each with the address clicked (a redirect moves
// the one from the other); a few are enough, the answer follows the click at once.
constexpr size_t kFollowedLinks = 8;

struct Followed {
  std::string reached;
  std::string clicked;
};

struct Guard {
  Window* window;
  std::string app_origin;
  std::string log_prefix;
  OpenLink open_link;
  std::deque<Followed> followed;
  // The clicked address the latest navigation request continued, if it was a link or its redirect.
  std::optional<std::string> chain;

  void remember(const std::string& reached, const std::string& clicked) {
    followed.push_back({reached, clicked});
    if (followed.size() > kFollowedLinks) followed.pop_front();
    chain = clicked;
  }

  std::optional<std::string> take_clicked(const std::string& reached) {
    for (auto it = followed.begin(); it != followed.end(); ++it) {
      if (it->reached != reached) continue;
      std::string clicked = it->clicked;
      followed.clear();
      return clicked;
    }
    return std::nullopt;
  }
};

// The scheme in lower case, or empty when the text has none.
std::string_view scheme_of(std::string_view uri) {
  const char* scheme = g_uri_peek_scheme(std::string(uri).c_str());
  return scheme ? std::string_view(scheme) : std::string_view();
}

bool is_web_link(std::string_view uri) {
  auto scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https";
}

// Each gives true when it decided; otherwise WebKit's default decision stands.
bool on_navigation_action(Guard& guard, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  if (!frame_may_navigate(uri, guard.app_origin)) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  if (!is_web_link(uri)) {
    guard.chain.reset();
  } else if (webkit_navigation_action_is_redirect(action)) {
    if (guard.chain) guard.remember(uri, *guard.chain);
  } else if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
             webkit_navigation_action_is_user_gesture(action)) {
    guard.remember(uri, uri);
  } else {
    guard.chain.reset();
  }
  return false;
}

bool on_response(Guard& guard, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  std::string uri = raw ? raw : "";
  if (is_on_origin(uri, guard.app_origin)) return false;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (auto clicked = guard.take_clicked(uri); clicked && guard.open_link) guard.open_link(*clicked);
  return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& guard = *static_cast<Guard*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return on_navigation_action(guard, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return on_response(guard, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
      return FALSE;
  }
}

// WebKit replaces the page with an error page of its own when a top-level load fails; for an
// address the top frame may not show anyway, the app's page stays.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError*, gpointer data) {
  return failing_uri && !is_on_origin(failing_uri, static_cast<Guard*>(data)->app_origin);
}

}  // namespace

bool frame_may_navigate(std::string_view uri, std::string_view app_origin) {
  if (is_on_origin(uri, app_origin)) return true;
  static constexpr std::array<std::string_view, 5> kFrameSchemes{"http", "https", "about", "data", "blob"};
  return std::ranges::find(kFrameSchemes, scheme_of(uri)) != kFrameSchemes.end();
}

void guard_navigation(Window& window, const AppNames& names, OpenLink open_link) {
  // The web view holds the guard until it goes, and with it every handler below.
  auto* guard = new Guard{&window, names.app_origin(), names.log_prefix(), std::move(open_link), {}, {}};
  g_signal_connect_data(
      window.webview(), "decide-policy", G_CALLBACK(on_decide_policy), guard,
      +[](gpointer p, GClosure*) { delete static_cast<Guard*>(p); }, GConnectFlags(0));
  g_signal_connect(window.webview(), "load-failed", G_CALLBACK(on_load_failed), guard);
  // The committed page decides whether events and IPC reach the window. Something the rules above
  // did not stop (a top-level about:blank has no answer to drop) is replaced by the window's own page.
  g_signal_connect(
      window.webview(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        auto* guard = static_cast<Guard*>(data);
        Window* w = guard->window;
        const char* uri = webkit_web_view_get_uri(view);
        w->shows_app_page_ = uri && is_on_origin(uri, guard->app_origin);
        if (w->shows_app_page_) return;
        std::cerr << guard->log_prefix << "window " << w->label() << " left the app origin; its page is loaded again\n";
        webkit_web_view_load_uri(view, w->home_url_.c_str());
      }),
      guard);
}

}  // namespace platform
