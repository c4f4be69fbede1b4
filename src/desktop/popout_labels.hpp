#pragma once
// Which windows are pop-outs, which labels a new pop-out may take, and which routes it may load.
#include <string_view>

namespace vask {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPopoutLabelPrefix = "popout:";

// Recognises an open pop-out window: the prefix alone counts.
bool is_popout_label(std::string_view label);
// A label a new pop-out window may be created with: 7 to 128 bytes, the prefix, then only ASCII
// letters, digits and '#', '-', '.', ':', '_'.
bool is_valid_new_popout_label(std::string_view label);
// A pop-out page's route, appended to the page path as it stands.
bool is_popout_route(std::string_view route);

}  // namespace vask
