#pragma once
// Standard base64 (A-Z, a-z, 0-9, '+', '/') with '=' padding, decoded strictly: only the text
// the encoder itself writes is accepted (no white space, padding exactly as written, unused low
// bits of the last character zero), so one content has one spelling.
#include <expected>
#include <string>
#include <string_view>

namespace vask {

std::string base64_encode(std::string_view bytes);
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

}  // namespace vask
