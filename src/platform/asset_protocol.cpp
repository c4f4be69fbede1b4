/*
 * Answers web requests on the app's custom scheme from brotli-compressed assets. handle_request
 * checks the origin, normalizes the path, resolves it to a stored asset, takes the decoded body
 * from a cache and replies with the whole body or one byte range. The requests share the
 * ProtocolData made by register_asset_protocol, which holds the origin, the source and the cache;
 * the path helpers, decoder and range parser keep no state between calls.
 */
#include "platform/asset_protocol.hpp"

#include <brotli/decode.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/app_names.hpp"

namespace platform {
namespace {

// Decoded assets are kept for a while: a video element asks for many ranges of one file.
class DecodedCache {
 public:
  // The lock is held through decoding, so simultaneous requests for one path decode it once. On a
  // hit compressed is ignored: the path alone is the key, which relies on the source giving the
  // same bytes for it each time. Null means that decoding failed, and failures are not cached.
  std::shared_ptr<const std::string> get(const std::string& path, std::string_view compressed) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(path); it != entries_.end()) return it->second;
    auto decoded = brotli_decode(compressed);
    if (!decoded) return nullptr;
    auto value = std::make_shared<const std::string>(std::move(*decoded));
    // A body over the budget is returned but not kept, since it would push out everything else and
    // then itself.
    if (value->size() <= kBudget) {
      entries_[path] = value;
      order_.push_back(path);
      bytes_ += value->size();
      // Drops the oldest insertion first; a hit does not renew an entry. With 40 MiB held and 30
      // MiB added, 70 exceeds 64, so the first goes and 30 remain. The new entry fits the budget
      // alone, so the loop stops before reaching it.
      while (bytes_ > kBudget && !order_.empty()) {
        auto oldest = entries_.find(order_.front());
        bytes_ -= oldest->second->size();
        entries_.erase(oldest);
        order_.pop_front();
      }
    }
    return value;
  }

 private:
  static constexpr size_t kBudget = 64u << 20;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> entries_;
  std::deque<std::string> order_;
  size_t bytes_ = 0;
};

// The code only selects the GIO error: 404 becomes "not found", other codes a general failure.
// This finishes the request, so callers must return right after.
void fail(WebKitURISchemeRequest* request, int code, const char* message) {
  g_autoptr(GError) error =
      g_error_new_literal(G_IO_ERROR, code == 404 ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
}

struct ProtocolData {
  std::string origin;
  AssetSource source;
  DecodedCache cache;
};

void handle_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* data = static_cast<ProtocolData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only our one origin is served; anything else on the scheme is refused.
  std::string_view u(uri ? uri : "");
  if (!is_on_origin(u, data->origin)) {
    fail(request, 404, "unknown host");
    return;
  }
  // Relies on the origin check above: what follows the origin's length is the path with its query
  // and fragment.
  std::string path = normalize_request_path(u.substr(data->origin.size()));
  auto found = resolve_asset(data->source, path);
  if (!found) {
    fail(request, 404, "asset not found");
    return;
  }
  // The source's answer is dereferenced unchecked because resolve_asset has just found this key in
  // it.
  auto body = data->cache.get(*found, *data->source(*found));
  if (!body) {
    fail(request, 500, "asset is corrupt");
    return;
  }

  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  auto range = parse_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, body->size());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  int status = 200;
  uint64_t start = 0, length = body->size();
  if (range.present && !range.satisfiable) {
    status = 416;
    length = 0;
    std::string cr = "bytes */" + std::to_string(body->size());
    soup_message_headers_append(headers, "Content-Range", cr.c_str());
  } else if (range.present) {
    status = 206;
    start = range.range.start;
    // Both ends are inclusive, so 0-99 gives 100 bytes, announced for a 1000-byte body as "bytes
    // 0-99/1000".
    length = range.range.end - range.range.start + 1;
    std::string cr = "bytes " + std::to_string(range.range.start) + "-" + std::to_string(range.range.end) + "/" +
                     std::to_string(body->size());
    soup_message_headers_append(headers, "Content-Range", cr.c_str());
  }
  // The stream keeps the decoded body alive through a GBytes that owns a reference to it.
  auto* keep = new std::shared_ptr<const std::string>(body);
  g_autoptr(GBytes) whole = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
  g_autoptr(GBytes) slice = g_bytes_new_from_bytes(whole, start, length);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(slice);

  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  std::string mime(mime_for(*found));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

AssetSource embedded_assets(std::string resource_prefix) {
  return [resource_prefix = std::move(resource_prefix)](std::string_view path) -> std::optional<std::string_view> {
    std::string key = resource_prefix + std::string(path);
    // Resources compiled into the executable live for the whole process, so the view is stable.
    g_autoptr(GBytes) bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string_view(data, size);
  };
}

std::string normalize_request_path(std::string_view path) {
  // Cut before decoding, so an escaped question mark stays part of the path: "/a%3Fb?x=1" becomes
  // "/a?b".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::string out;
  out.reserve(path.size() + 1);
  for (size_t i = 0; i < path.size(); ++i) {
    // "%41" becomes "A", while "%zz" or an incomplete "%4" at the end is copied as it stands.
    // Decoded text is not scanned again, so "%2541" ends as "%41".
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = g_ascii_xdigit_value(path[i + 1]), lo = g_ascii_xdigit_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

std::optional<std::string> resolve_asset(const AssetSource& source, std::string_view request_path) {
  std::string path(request_path);
  // Removes one trailing slash, so "/docs/" leads to "/docs/index.html" without a doubled slash.
  // The last candidate lets client-side routes load the app; nothing is returned only if
  // "/index.html" is absent too.
  std::string trimmed = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  for (const std::string& candidate : {path, path + ".html", trimmed + "/index.html", std::string("/index.html")}) {
    if (candidate != "/" && source(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string_view mime_for(std::string_view path) {
  static const std::unordered_map<std::string_view, std::string_view> types{
      {"html", "text/html"},   {"htm", "text/html"},         {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},     {"json", "application/json"}, {"map", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},  {"ico", "image/x-icon"},      {"mp4", "video/mp4"},        {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},   {"wav", "audio/wav"},         {"ogg", "audio/ogg"},        {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"wasm", "application/wasm"},
      {"txt", "text/plain"},   {"xml", "application/xml"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension and gets
  // the generic type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  auto it = types.find(ext);
  return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

std::optional<std::string> brotli_decode(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t avail_in = compressed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[1 << 16];
  // Each pass moves up to 64 KiB into out. The whole input is offered from the start, so a decoder
  // asking for more input has met a truncated stream, which ends the loop and fails below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream also count as corrupt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

RangeRequest parse_range(std::optional<std::string_view> header, uint64_t size) {
  RangeRequest r;
  // Returning r untouched means "no usable range"; the malformed forms below take the same way, so
  // a bad header still gets the whole body.
  if (!header || !header->starts_with("bytes=")) return r;
  std::string_view spec = header->substr(6);
  if (spec.find(',') != std::string_view::npos) return r;  // multiple ranges: answer the whole body
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return r;
  auto parse = [](std::string_view s, uint64_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be a number: a sign, a space, trailing characters or a value beyond 64
    // bits all fail.
    return ec == std::errc{} && p == s.data() + s.size() && !s.empty();
  };
  std::string_view first = spec.substr(0, dash), last = spec.substr(dash + 1);
  uint64_t a = 0, b = 0;
  if (first.empty()) {  // suffix range: the last N bytes
    if (!parse(last, b) || b == 0) return r;
    r.present = true;
    if (size == 0) {
      r.satisfiable = false;
      return r;
    }
    // For 2000 bytes "bytes=-500" gives 1500-1999, and "bytes=-5000" is cut to 0-1999. The empty
    // body was handled above because size - 1 would wrap around.
    r.range = {b >= size ? 0 : size - b, size - 1};
    return r;
  }
  if (!parse(first, a)) return r;
  if (!last.empty() && (!parse(last, b) || b < a)) return r;
  r.present = true;
  // Also catches every start in an empty body, so size - 1 below cannot wrap.
  if (a >= size) {
    r.satisfiable = false;
    return r;
  }
  // For 2000 bytes "bytes=500-" gives 500-1999 and "bytes=1900-5000" is cut to 1900-1999.
  r.range = {a, last.empty() || b >= size ? size - 1 : b};
  return r;
}

void register_asset_protocol(WebKitWebContext* context, const std::string& scheme, const std::string& host,
                             AssetSource source) {
  // The context owns data from the registration on and frees it through the callback passed below,
  // so it must not be deleted here.
  auto* data = new ProtocolData{scheme + "://" + host, std::move(source), {}};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle_request, data,
                                         [](gpointer p) { delete static_cast<ProtocolData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace platform
