/*
 * Sorts an incoming link by prefix and hands it to the page two ways, in a one-entry slot and as
 * an event with the same data. handle_deep_link drives this: it classifies the link, parses an
 * auth callback into a record with its decoded state, stores the result and then emits. The two
 * get commands empty a slot later, so a link that came before anyone listened is still found. Each
 * slot has its own mutex, held only while the slot is read or changed.
 */
#include "desktop/deep_link_routing.hpp"

#include <glib.h>

#include <mutex>
#include <utility>

#include "core/events.hpp"
#include "desktop/windows.hpp"
#include "platform/application.hpp"
#include "platform/env.hpp"

namespace vask {
namespace {

constexpr std::string_view kVaskScheme = "vask://";
constexpr std::string_view kTondScheme = "tond://";
constexpr std::string_view kVaskAuthCallback = "vask://auth/callback";
constexpr std::string_view kTondAuthCallback = "tond://auth/callback";

// The two bytes after '%' as an unsigned 8-bit number in base 16: one optional leading '+', then
// one or two hexadecimal digits.
std::optional<char> escaped_byte(char first, char second) {
  // g_ascii_xdigit_value answers -1 for anything but a hexadecimal digit. "%4A" gives 4 * 16 + 10
  // = 74, the letter J; "%+A" gives 10; "%A+" is refused, since the sign only counts in front.
  const int low = g_ascii_xdigit_value(second);
  if (low < 0) return std::nullopt;
  if (first == '+') return static_cast<char>(low);
  const int high = g_ascii_xdigit_value(first);
  if (high < 0) return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

std::mutex g_deep_link_mutex;
std::optional<std::string> g_pending_deep_link;
std::mutex g_auth_link_mutex;
std::optional<nlohmann::ordered_json> g_pending_auth_link;

}  // namespace

LinkKind classify_link(std::string_view link) {
  // The longer prefixes go first: an auth callback also starts with its scheme and would otherwise
  // come out as Generic.
  if (link.starts_with(kVaskAuthCallback) || link.starts_with(kTondAuthCallback)) return LinkKind::AuthCallback;
  if (link.starts_with(kVaskScheme) || link.starts_with(kTondScheme)) return LinkKind::Generic;
  return LinkKind::Ignored;
}

bool is_routable_link(std::string_view link) { return classify_link(link) != LinkKind::Ignored; }

std::string decode_query_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && text.size() - i >= 3) {
      // A malformed escape is copied and skipped as three bytes, so nothing inside it is looked at
      // again: "%+G" keeps its plus sign, and "%%41" stays as it is instead of becoming "%A".
      if (auto byte = escaped_byte(text[i + 1], text[i + 2]))
        out += *byte;
      else
        out.append(text.substr(i, 3));
      i += 2;
    } else if (c == '%') {
      // Fewer than two bytes follow: they stay as they are, '+' included.
      out.append(text.substr(i));
      break;
    } else {
      out += c;
    }
  }
  // Done once all bytes are out, because one character may come from several escapes: "%E4%BD%A0"
  // is valid UTF-8 only as a whole.
  return platform::lossy_utf8(out);
}

std::optional<std::string> auth_callback_state(std::string_view link) {
  auto question = link.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = link.substr(question + 1);
  query = query.substr(0, query.find('#'));
  size_t start = 0;
  while (true) {
    size_t end = query.find('&', start);
    // The raw text is split first and decoded afterwards, so "a=1&state=x%26y" gives "x&y". A
    // piece without '=' is all key, so "?state" gives an empty text rather than nothing.
    std::string_view piece = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t equals = piece.find('=');
    std::string_view key = piece.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    if (decode_query_component(key) == "state") return decode_query_component(value);
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

nlohmann::ordered_json auth_callback_record(const std::string& link) {
  nlohmann::ordered_json record;
  record["url"] = link;
  auto state = auth_callback_state(link);
  record["state"] = state ? nlohmann::ordered_json(*state) : nlohmann::ordered_json();
  return record;
}

void store_pending_deep_link(std::string link) {
  std::lock_guard lock(g_deep_link_mutex);
  g_pending_deep_link = std::move(link);
}

std::optional<std::string> take_pending_deep_link() {
  std::lock_guard lock(g_deep_link_mutex);
  // Reading and clearing share one lock, so two takers cannot both receive the same link.
  return std::exchange(g_pending_deep_link, std::nullopt);
}

void store_pending_auth_deep_link(nlohmann::ordered_json record) {
  std::lock_guard lock(g_auth_link_mutex);
  g_pending_auth_link = std::move(record);
}

std::optional<nlohmann::ordered_json> take_pending_auth_deep_link() {
  std::lock_guard lock(g_auth_link_mutex);
  return std::exchange(g_pending_auth_link, std::nullopt);
}

void handle_deep_link(platform::App& app, const std::string& link) {
  switch (classify_link(link)) {
    case LinkKind::AuthCallback: {
      (void)focus_main_window(app);
      auto record = auth_callback_record(link);
      // The slot is filled before the event, so a page that takes the slot on the event finds it.
      store_pending_auth_deep_link(record);
      // The slot took a copy, so the record is still whole here. No slot lock is held, so a
      // listener may take the slot from within the event.
      app.emit(events::kDesktopAuthCallback, record);
      break;
    }
    case LinkKind::Generic:
      (void)focus_main_window(app);
      store_pending_deep_link(link);
      app.emit(events::kDesktopDeepLink, nlohmann::ordered_json(link));
      break;
    case LinkKind::Ignored:
      break;
  }
}

CommandResult get_pending_deep_link() {
  auto link = take_pending_deep_link();
  return link ? nlohmann::ordered_json(*link) : nlohmann::ordered_json();
}

CommandResult get_pending_auth_deep_link() {
  auto record = take_pending_auth_deep_link();
  return record ? std::move(*record) : nlohmann::ordered_json();
}

}  // namespace vask
