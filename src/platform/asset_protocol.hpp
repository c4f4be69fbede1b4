#pragma once
// The embedded-asset protocol: serves the brotli-compressed asset set at the app origin
// (vask-ui://localhost), decompressing on request, with the single-page fallbacks, exact MIME
// types and byte ranges for media elements.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

inline constexpr std::string_view kAppScheme = "vask-ui";
inline constexpr std::string_view kAppOrigin = "vask-ui://localhost";

// Gives the compressed payload stored for an absolute asset path ("/index.html"), or nothing.
using AssetSource = std::function<std::optional<std::string_view>(std::string_view path)>;

// The asset set compiled into the executable (GResource prefix /vask-ui).
AssetSource embedded_assets();

// Query and fragment removed, percent-escapes decoded, a leading '/' ensured.
std::string normalize_request_path(std::string_view path);
// Tries the path, path + ".html", path + "/index.html", then "/index.html"; gives the path found.
std::optional<std::string> resolve_asset(const AssetSource& source, std::string_view request_path);
// MIME type by extension; scripts (including module workers) are text/javascript.
std::string_view mime_for(std::string_view path);
// Decodes one brotli stream; nothing when the stream is corrupt.
std::optional<std::string> brotli_decode(std::string_view compressed);

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive
};
// Parses a single "bytes=" range against a body of `size` bytes. nothing: no usable Range
// header (serve the whole body); a range with start past the end: unsatisfiable (416).
struct RangeRequest {
  bool present = false;
  bool satisfiable = true;
  ByteRange range;
};
RangeRequest parse_range(std::optional<std::string_view> header, uint64_t size);

// Registers the scheme on the context: secure, CORS-enabled, answered from `source`.
void register_asset_protocol(WebKitWebContext* context, AssetSource source);

}  // namespace platform
