/*
 * Reads a minisign public key and checks signature files against it. Both entry points split their
 * text into lines and decode the base64 ones. verify_minisign compares the key id, then checks the
 * signature over the data, then the global signature over that signature and the comment; the
 * comment is returned only when all of these hold.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text, std::string_view what) {
  // Base64 decodes to fewer bytes than it has characters, so this is room enough; the resize below
  // trims it to the decoded length.
  std::vector<uint8_t> out(text.size());
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character and still report success, so
  // comparing end with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("malformed base64 in " + std::string(what));
  out.resize(len);
  return out;
}

// Lines without their line breaks ("\r\n" too); a final break does not add an empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Without a newline, nl is npos and substr takes the whole rest.
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool ready() {
  // sodium_init gives 1 when the library was already initialised, so only a negative result is a
  // failure. The static keeps the first answer.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return std::unexpected(std::string("malformed minisign public key: expected a comment line and a key line"));
  auto raw = decode_base64(lines[1], "the minisign public key");
  if (!raw) return std::unexpected(raw.error());
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string("malformed minisign public key: not an Ed25519 key"));
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(std::span<const uint8_t> data, std::string_view signature_file,
                                                        const MinisignPublicKey& key) {
  if (!ready()) return std::unexpected(std::string("signature check unavailable: libsodium failed to start"));
  auto lines = split_lines(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(std::string("malformed signature file: expected four minisign lines"));
  auto sig = decode_base64(lines[1], "the signature");
  if (!sig) return std::unexpected(sig.error());
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, which starts at offset 10.
  if (sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd'))
    return std::unexpected(std::string("malformed signature: unknown algorithm or length"));
  // The id proves nothing by itself; a mismatch just gives a clearer error than a failed
  // verification would.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return std::unexpected(std::string("signature made with another key (key id differs)"));
  const uint8_t* ed_sig = sig->data() + 10;

  int rc;
  if ((*sig)[1] == 'D') {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // The digest length is part of the hash's input, so a shorter digest would not be a prefix of
    // this one and no signature would match.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(ed_sig, digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(ed_sig, data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected(std::string("signature verification failed for the package"));

  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  auto global = decode_base64(lines[3], "the global signature");
  if (!global) return std::unexpected(global.error());
  if (global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("malformed global signature: wrong length"));
  // The global signature covers the 64 raw signature bytes without algorithm and key id, then the
  // comment without its prefix: a 10-byte comment makes 74 bytes. This ties the comment to this
  // one signature.
  std::vector<uint8_t> signed_part(ed_sig, ed_sig + 64);
  signed_part.insert(signed_part.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()) != 0)
    return std::unexpected(std::string("signature verification failed for the trusted comment"));
  return std::string(comment);
}

}  // namespace platform
