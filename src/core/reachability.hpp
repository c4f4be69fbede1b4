#pragma once
// Whether an address accepts a TCP connection, for the diagnostics' endpoint rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vask {

// Unsigned 16-bit decimal: digits with one optional leading '+'; nothing for anything else,
// an empty text or a value above 65535.
std::optional<uint16_t> parse_port(std::string_view text);

// The port after the last ':' of `url`, or `fallback` when there is no ':' or the rest is not a
// port (so ".../" after the port falls back too).
uint16_t port_after_last_colon(std::string_view url, uint16_t fallback);

struct UrlAuthority {
  std::string host;  // without brackets for an IPv6 literal; empty when there is none
  uint16_t port = 0;
};

// Host and port of a URL as the reachability check reads it: default port 443 for "https://",
// else 80; user information dropped; "[v6]:port" literals unwrapped.
UrlAuthority url_authority(std::string_view url);

// Resolves host and port and tries each address in turn, 500 ms per connection attempt.
bool tcp_reachable(const std::string& host, uint16_t port);
bool tcp_reachable_url(std::string_view url);

}  // namespace vask
