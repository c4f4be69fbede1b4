#pragma once
// What an app window's top frame may show: pages of the app origin, nothing else. The web view's
// navigation requests don't say which frame they are for, so the rule works in two steps: a
// navigation of any frame is refused only when no frame could use it (a scheme other than the web's
// own), and the top frame's answer from anywhere but the app origin is dropped before it is shown.
// An http(s) link the user followed in the top frame goes to the desktop's opener instead, as a
// link that opens a new window does.
#include <functional>
#include <string>
#include <string_view>

#include "platform/app_names.hpp"

namespace platform {

class Window;

using OpenLink = std::function<void(const std::string& address)>;

// Connects the rules to the window's web view; call before its first load. `names` outlives the window.
void guard_navigation(Window& window, const AppNames& names, OpenLink open_link);

// Whether a navigation of some frame to `uri` may start: pages of the app origin, and the schemes
// frames load (http, https, about, data, blob). Everything else (mailto:, file:, other programs'
// schemes) would leave the page for a launcher or an error page.
bool frame_may_navigate(std::string_view uri, std::string_view app_origin);

}  // namespace platform
