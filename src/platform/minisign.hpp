#pragma once
// Signatures in the minisign file format, checked with libsodium: a public key of the form
// "Ed" ‖ key id ‖ Ed25519 key, and a signature file whose signature line covers the data
// (prehashed with BLAKE2b-512 for "ED", raw for the legacy "Ed") and whose global signature covers
// that signature and the trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// `file_text`: the key file (an untrusted-comment line, then the key in base64).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);

// Checks `signature_file` (four lines as minisign writes them) over `data`; answers the trusted
// comment's text, which the caller still has to judge.
std::expected<std::string, std::string> verify_minisign(std::span<const uint8_t> data, std::string_view signature_file,
                                                        const MinisignPublicKey& key);

}  // namespace platform
