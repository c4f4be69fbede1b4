/*
 * Answers a web view's requests for capture devices. guard_media_permissions connects a handler to
 * the view's permission signal and gives it a copy of the app origin. For a user-media request the
 * handler gathers the devices asked for and the view's current address, and decide_user_media
 * makes the choice from those values alone.
 */
#include "platform/media_permission.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/app_names.hpp"

namespace platform {
namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  // FALSE lets the signal go on to other handling; TRUE below ends it, as the request is answered
  // by then.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const MediaRequest asked{
      .audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE,
      .video = webkit_user_media_permission_is_for_video_device(media) != FALSE,
      .display = webkit_user_media_permission_is_for_display_device(media) != FALSE,
  };
  const char* uri = webkit_web_view_get_uri(view);
  const auto& app_origin = *static_cast<const std::string*>(data);
  if (decide_user_media(asked, uri ? uri : "", app_origin) == MediaDecision::Grant)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

MediaDecision decide_user_media(const MediaRequest& request, std::string_view view_uri, std::string_view app_origin) {
  // A request for audio and video together is denied whole, not reduced to audio.
  const bool sound_only = request.audio && !request.video && !request.display;
  return sound_only && is_on_origin(view_uri, app_origin) ? MediaDecision::Grant : MediaDecision::Deny;
}

void guard_media_permissions(WebKitWebView* view, std::string app_origin, bool mock_capture_devices) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // The closure owns the string and deletes it when the handler goes away, so the pointer is valid
  // whenever the handler runs.
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), new std::string(std::move(app_origin)),
      +[](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace platform
