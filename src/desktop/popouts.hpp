#pragma once
// Pop-out windows: the commands that open, move, drag, dock and list them.
#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

// The smallest inner size of a new pop-out window, in logical pixels.
inline constexpr int kPopoutMinWidth = 480;
inline constexpr int kPopoutMinHeight = 360;

// A requested pop-out extent as a window takes it: at least `minimum` (NaN gives `minimum`), at
// most what a window can be.
int popout_extent(double requested, int minimum);

CommandResult desktop_popout_tab(platform::App& app, const PopoutTabArgs& args);
CommandResult desktop_dock_popout(platform::App& app, const LabelArgs& args);
CommandResult desktop_grab_popout(platform::App& app, const LabelArgs& args);
CommandResult desktop_move_popout(platform::App& app, const MovePopoutArgs& args);
CommandResult desktop_list_popouts(platform::App& app);

}  // namespace vask
