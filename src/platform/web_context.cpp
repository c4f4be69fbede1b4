/*
 * Creates the one WebKit context the process shares and, on request, opens it to automation. The
 * first init_web_context call fixes the folders, the asset scheme and the automation settings;
 * web_context and automation_enabled only read what it stored. When an automation session starts,
 * its handler names the application and connects the callback that supplies views.
 */
#include "platform/web_context.hpp"

#include <webkit2/webkit2.h>

#include "platform/downloads.hpp"

namespace platform {
namespace {
WebKitWebContext* g_context = nullptr;
bool g_automation = false;
std::string g_automation_name;
std::function<WebKitWebView*()> g_automation_view;

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  // With no callback set, the session gets a null view.
  return g_automation_view ? g_automation_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_automation_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}
}  // namespace

WebKitWebContext* init_web_context(const WebContextOptions& options) {
  // Later calls return the first context and ignore their options, even if these differ.
  if (g_context) return g_context;
  std::string data = options.data_dir.string(), cache = options.cache_dir.string();
  g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  g_context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(g_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  register_asset_protocol(g_context, options.app_scheme, options.app_host, options.assets);
  guard_downloads(g_context);
  g_automation = options.automation;
  if (g_automation) {
    // Stored before automation is allowed, because the session handlers read both globals.
    g_automation_name = options.automation_name;
    g_automation_view = options.automation_view;
    webkit_web_context_set_automation_allowed(g_context, TRUE);
    g_signal_connect(g_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return g_context;
}

// Null until init_web_context has run.
WebKitWebContext* web_context() { return g_context; }
bool automation_enabled() { return g_automation; }

}  // namespace platform
