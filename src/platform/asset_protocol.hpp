#pragma once
// The embedded-asset protocol: serves the brotli-compressed asset set at the app origin (a custom
// scheme and one host), decompressing on request, with the single-page fallbacks, exact MIME
// types and byte ranges for media elements.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

// Gives the compressed payload stored for an absolute asset path ("/index.html"), or nothing.
using AssetSource = std::function<std::optional<std::string_view>(std::string_view path)>;

// The asset set compiled into the executable, under `resource_prefix` among its resources.
AssetSource embedded_assets(std::string resource_prefix);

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

// Registers `scheme` on the context: secure, CORS-enabled, answered from `source` for `host`
// alone.
void register_asset_protocol(WebKitWebContext* context, const std::string& scheme, const std::string& host,
                             AssetSource source);

}  // namespace platform
