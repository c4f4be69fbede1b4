#pragma once
// Small text rules shared by the shell core: white space in the Unicode sense (the White_Space
// property, which GLib's g_unichar_isspace does not match exactly) and ASCII-only case mapping.
#include <string>
#include <string_view>

namespace vask {

bool is_unicode_white_space(char32_t c);

// Remove Unicode white space from the start, the end or both ends of UTF-8 text. A byte that
// does not begin a well-formed sequence counts as non-space, so invalid input is never cut.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Only ASCII letters change; every other byte stays as it is.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace vask
