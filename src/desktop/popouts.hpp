#pragma once
// Pop-out windows: the commands that open, move, drag, dock and list them.
#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

CommandResult desktop_popout_tab(platform::App& app, const PopoutTabArgs& args);
CommandResult desktop_dock_popout(platform::App& app, const LabelArgs& args);
CommandResult desktop_grab_popout(platform::App& app, const LabelArgs& args);
CommandResult desktop_move_popout(platform::App& app, const MovePopoutArgs& args);
CommandResult desktop_list_popouts(platform::App& app);

}  // namespace vask
