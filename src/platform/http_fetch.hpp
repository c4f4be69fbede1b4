#pragma once
// A blocking HTTP GET on libsoup 3 for a worker thread: redirects are followed by hand so every
// hop is checked, the body is read in chunks with a per-chunk callback, and sizes are capped.
#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct FetchOptions {
  // Whether a URL (the first and every redirect target) may be fetched.
  std::function<bool(const std::string& url)> url_allowed;
  uint64_t max_bytes = 0;              // a body beyond this (or announced beyond it) fails
  unsigned idle_timeout_seconds = 30;  // no byte for this long fails
  unsigned max_redirects = 5;
  GCancellable* cancellable = nullptr;
  // Called after each received chunk with its length and the announced length, if any.
  std::function<void(size_t chunk, std::optional<uint64_t> content_length)> on_chunk;
};

struct FetchResult {
  unsigned status = 0;
  std::optional<uint64_t> content_length;
  std::string body;
};

// Runs on the calling thread; the body is read whatever the status is.
std::expected<FetchResult, std::string> http_fetch(const std::string& url, const FetchOptions& options);

}  // namespace platform
