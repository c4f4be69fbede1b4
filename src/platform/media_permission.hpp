#pragma once
// Which capture devices a page may use: the app's own page may record sound (voice input); no page
// may film the user or capture the screen. WebKit names only the web view that asked, never the
// frame, so a grant reaches whichever frame the page lets use the microphone: mini-app frames are
// never given "microphone" in their `allow` list, and without it WebKit refuses them before asking.
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// What a user-media request asks for, as WebKit reports it.
struct MediaRequest {
  bool audio = false;
  bool video = false;
  bool display = false;
};

enum class MediaDecision { Grant, Deny };

// Sound alone, asked by a view showing a page of the app origin, is granted; everything else refused.
MediaDecision decide_user_media(const MediaRequest& request, std::string_view view_uri, std::string_view app_origin);

// Turns media streams on for the web view and answers its user-media requests by the rule above;
// other kinds of permission request keep WebKit's default. With `mock_capture_devices`
// (automation only) WebKit's own fake devices stand in for a microphone and a camera, so voice
// input can be exercised on a machine without either.
void guard_media_permissions(WebKitWebView* view, std::string app_origin, bool mock_capture_devices);

}  // namespace platform
