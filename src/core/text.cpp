/*
 * Trims Unicode white space from UTF-8 text and maps the case of ASCII letters. Trimming decodes
 * one character at a time from either end and stops at the first that is not white space or not
 * well formed. The trimmed results are views into the caller's text and must not outlive it,
 * whereas the case functions return new strings.
 */
#include "core/text.hpp"

#include <cstdint>
#include <optional>

namespace vask {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

struct Decoded {
  char32_t code;
  size_t length;
};

// Decodes the well-formed sequence that starts at `pos`, or nothing.
std::optional<Decoded> decode_at(std::string_view text, size_t pos) {
  // The cast matters because char may be signed, which would turn bytes from 0x80 up into negative
  // numbers.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  if (lead < 0x80) return Decoded{lead, 1};
  size_t length;
  char32_t code;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (pos + length > text.size()) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  // Indexed by length, this is the smallest code that needs so many bytes. The bytes C0 A0 would
  // decode to 0x20, a space, but that is below 0x80 and so is refused.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    auto d = decode_at(text, pos);
    if (!d || !is_unicode_white_space(d->code)) break;
    pos += d->length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the byte that begins the last sequence (at most four bytes back).
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    auto d = decode_at(text, start);
    // The sequence must end exactly at the end of the text: after "a" and a stray 0x80, the
    // decoder finds only "a", one byte short, and trimming stops.
    if (!d || start + d->length != end || !is_unicode_white_space(d->code)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace vask
