/*
 * Each method hands its arguments to the same method of inner_ and returns what that gives, so the
 * wrapper adds no state or ordering of its own.
 */
#include "native_dialogs.hpp"

namespace vask {

std::string NativeDialogs::name() const { return inner_.name(); }
// An error from inner_ reaches the caller with its text unchanged.
std::expected<void, std::string> NativeDialogs::initialize(platform::App& app) { return inner_.initialize(app); }
void NativeDialogs::window_created(platform::Window& w) { inner_.window_created(w); }
void NativeDialogs::webview_created(platform::Window& w) { inner_.webview_created(w); }
bool NativeDialogs::navigation(platform::Window& w, const std::string& url) { return inner_.navigation(w, url); }
void NativeDialogs::page_load(platform::Window& w, bool finished) { inner_.page_load(w, finished); }
void NativeDialogs::on_event(platform::App& app, platform::RunEvent event) { inner_.on_event(app, event); }
bool NativeDialogs::api_extension(platform::App& app, const platform::InvokeRequest& request,
                                  const platform::Reply& reply) {
  // The wrapper never uses `reply` itself.
  return inner_.api_extension(app, request, reply);
}

}  // namespace vask
