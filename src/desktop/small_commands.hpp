#pragma once
// The small desktop commands: notifications, the default opener, the clipboard, focusing the main
// window and the native-view stub.
#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

CommandResult desktop_notify(platform::App& app, const NotifyArgs& args);
CommandResult desktop_open_url(platform::App& app, const UrlArgs& args);
CommandResult desktop_copy_text(platform::App& app, const TextArgs& args);
CommandResult desktop_focus_main_window(platform::App& app);
CommandResult desktop_native_view(platform::App& app, const NativeViewArgs& args);

}  // namespace vask
