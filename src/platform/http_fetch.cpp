/*
 * Fetches one URL with blocking libsoup calls and returns the status, announced length and whole
 * body, or an error text. Each pass of the loop sends one request with automatic redirects off; a
 * redirect answer only replaces the URL and starts another pass, so the caller's filter sees each
 * URL before its request goes out. The first answer of another kind is read in chunks under the
 * size cap. Session and main context live for one call.
 */
#include "platform/http_fetch.hpp"

#include <libsoup/soup.h>

#include <array>

#include "platform/glib_error.hpp"

namespace platform {

namespace {

// A session runs its sources (connection clean-up, time-outs) on the context that was the thread's
// default when it was made. Without one of its own, a worker's session would use the main
// context, and its callbacks would run on the main thread while the worker still uses it.
class OwnMainContext {
 public:
  // Push and pop must happen on the same thread, which holds as long as this object stays a local
  // variable.
  OwnMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~OwnMainContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // A copy would pop and unref the same context a second time.
  OwnMainContext(const OwnMainContext&) = delete;
  OwnMainContext& operator=(const OwnMainContext&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

std::expected<FetchResult, std::string> http_fetch(const std::string& first_url, const FetchOptions& options) {
  // Declared before the session, so the session is gone before the context is popped.
  OwnMainContext context;
  g_autoptr(SoupSession) session = soup_session_new_with_options("timeout", options.idle_timeout_seconds, nullptr);
  std::string url = first_url;
  for (unsigned hop = 0;; ++hop) {
    if (options.url_allowed && !options.url_allowed(url)) return std::unexpected("refused to fetch " + url);
    g_autoptr(SoupMessage) msg = soup_message_new(SOUP_METHOD_GET, url.c_str());
    if (!msg) return std::unexpected("malformed URL " + url);
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GInputStream) stream = soup_session_send(session, msg, options.cancellable, &error);
    if (!stream) return std::unexpected(error_text(error, "request failed"));

    const unsigned status = soup_message_get_status(msg);
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
      const char* location = soup_message_headers_get_one(headers, "Location");
      if (!location) return std::unexpected("redirect without a location from " + url);
      // With a limit of 5, the redirect answering hop 4 is still followed (5 > 5 is false) and the
      // one answering hop 5 fails, so at most six requests are sent.
      if (hop + 1 > options.max_redirects) return std::unexpected(std::string("too many redirects"));
      g_autofree char* next = g_uri_resolve_relative(url.c_str(), location, G_URI_FLAGS_NONE, &error);
      if (!next) return std::unexpected(error_text(error, "malformed redirect"));
      g_input_stream_close(stream, nullptr, nullptr);
      url = next;
      continue;
    }

    FetchResult result;
    result.status = status;
    // Other encodings, such as chunked, announce no length; the optional then stays empty and both
    // checks that use it are skipped.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      result.content_length = static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
    // A cap of 0 means no limit.
    if (options.max_bytes && result.content_length && *result.content_length > options.max_bytes)
      return std::unexpected("download is larger than allowed (" + std::to_string(*result.content_length) +
                             " bytes announced)");
    std::array<char, 64 * 1024> buffer;
    while (true) {
      gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), options.cancellable, &error);
      if (n < 0) return std::unexpected(error_text(error, "read failed"));
      if (n == 0) break;
      // Checked before the append, so the body never grows past the cap: with a cap of 100000,
      // 65536 bytes held and 40000 arriving, the fetch fails at 65536.
      if (options.max_bytes && result.body.size() + static_cast<size_t>(n) > options.max_bytes)
        return std::unexpected(std::string("download is larger than allowed"));
      result.body.append(buffer.data(), static_cast<size_t>(n));
      if (options.on_chunk) options.on_chunk(static_cast<size_t>(n), result.content_length);
    }
    if (result.content_length && result.body.size() != *result.content_length)
      return std::unexpected("connection closed after " + std::to_string(result.body.size()) + " of " +
                             std::to_string(*result.content_length) + " bytes");
    return result;
  }
}

}  // namespace platform
