/*
 * Converts bytes to padded Base64 text and back. Encoding takes three bytes at a time and pads the
 * remainder, while decoding gathers six bits per symbol and emits a byte whenever eight are ready.
 * The decoder accepts only the spelling the encoder would produce and otherwise returns an error
 * text, without the part already decoded.
 */
#include "desktop/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace vask {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decode_table() {
  std::array<int, 256> table{};
  // Bytes outside the alphabet stay at -1, including '=', so padding in the middle of the text is
  // reported as an invalid symbol.
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = decode_table();

std::string describe(unsigned char c) {
  if (c >= 0x21 && c < 0x7f) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("0x{:02x}", c);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(fmt::format("invalid length {} (not a multiple of 4)", text.size()));
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const size_t data_end = text.size() - padding;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_end; ++i) {
    int v = kDecode[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::unexpected(fmt::format("invalid symbol {} at offset {}", describe(text[i]), i));
    // Old bits may be shifted out at the top, which is harmless because at most twelve low bits
    // are still needed. For "TQ==", 19 and 16 give 1232; shifting right by 4 yields 77, the letter
    // M, and leaves four zero bits. "TR==" leaves a 1 there and is refused.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // What is left over must be zero bits: a last symbol with stray low bits has a second spelling.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return std::unexpected(
        fmt::format("invalid last symbol {} at offset {}", describe(text[data_end - 1]), data_end - 1));
  return out;
}

}  // namespace vask
