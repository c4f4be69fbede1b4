#pragma once
// The one web context every window shares: persistent website data under the application data
// directory (pop-outs share web storage, IndexedDB and broadcast channels with the main window),
// the asset protocol, and automation when end-to-end tests ask for it.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/asset_protocol.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

struct WebContextOptions {
  std::filesystem::path data_dir;  // website data (local storage, IndexedDB, cookies)
  std::filesystem::path cache_dir;
  // The app origin's scheme and host, and the assets served there.
  std::string app_scheme;
  std::string app_host;
  AssetSource assets;
  bool automation = false;
  // The application's name as a WebDriver session reports it.
  std::string automation_name;
  // Gives the web view that a WebDriver session drives (the main window's).
  std::function<WebKitWebView*()> automation_view;
};

WebKitWebContext* init_web_context(const WebContextOptions& options);
// The context created by init_web_context; nullptr before.
WebKitWebContext* web_context();
bool automation_enabled();

}  // namespace platform
