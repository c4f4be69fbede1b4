#pragma once
// The small desktop commands: notifications, the default opener, the clipboard, focusing the main
// window and the native-view stub.
#include "core/command_args.hpp"
#include "platform/env.hpp"
#include "platform/opener.hpp"

namespace platform {
class App;
}

namespace vask {

// How the shell runs the desktop's opener: launchers found in the shell's own PATH value and
// given the shell's environment; our own link schemes are opened besides the ordinary ones.
platform::OpenerOptions desktop_opener_options();

// A leading "~/" or a bare "~" names the home folder (HOME of `env`, else the account's home);
// anything else, "~user" included, is returned as it is.
std::string expand_home_prefix(std::string_view target, const platform::EnvSnapshot& env);

// What `desktop_native_view` answers for an operation.
CommandResult native_view_answer(std::string_view operation);

CommandResult desktop_notify(platform::App& app, const NotifyArgs& args);
// Waits for the launcher: the command table runs it off the main thread.
CommandResult desktop_open_url(platform::App& app, const UrlArgs& args);
CommandResult desktop_copy_text(platform::App& app, const TextArgs& args);
CommandResult desktop_focus_main_window(platform::App& app);
CommandResult desktop_native_view(platform::App& app, const NativeViewArgs& args);

}  // namespace vask
