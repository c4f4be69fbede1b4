/*
 * Byte-wise tests on labels and routes: the prefix alone recognises a window already open, while a
 * new label must also pass a length and character check.
 */
#include "desktop/popout_labels.hpp"

#include <algorithm>

namespace vask {
namespace {

constexpr size_t kMaxPopoutLabelBytes = 128;
constexpr std::string_view kPopoutRoutePrefix = "?popout";

bool is_label_suffix_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

}  // namespace

bool is_popout_label(std::string_view label) { return label.starts_with(kPopoutLabelPrefix); }

bool is_valid_new_popout_label(std::string_view label) {
  if (label.size() > kMaxPopoutLabelBytes || !is_popout_label(label)) return false;
  // The prefix test above keeps substr in range; "popout:" alone leaves no characters to test and
  // passes.
  return std::ranges::all_of(label.substr(kPopoutLabelPrefix.size()), is_label_suffix_char);
}

bool is_popout_route(std::string_view route) { return route.starts_with(kPopoutRoutePrefix); }

}  // namespace vask
