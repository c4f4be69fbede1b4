#pragma once
// Links of the "vask" and "tond" schemes: which kind a link is, the state an auth callback
// carries, the pending slots the page takes a link from, and the routing of one link to the page.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"

namespace platform {
class App;
}

namespace vask {

enum class LinkKind { AuthCallback, Generic, Ignored };

// Byte prefixes, case-sensitive, on the link as received.
LinkKind classify_link(std::string_view link);
// Whether a second start's argument is a link to route (either routed kind).
bool is_routable_link(std::string_view link);

// One query key or value: '+' is a space, "%XY" a byte; malformed escapes stay as they are, and
// bytes that end up as invalid UTF-8 become U+FFFD.
std::string decode_query_component(std::string_view text);
// The decoded value of the first "state" query parameter; nothing when there is none.
std::optional<std::string> auth_callback_state(std::string_view link);
// The auth callback record: {"url": the link as received, "state": text or null}.
nlohmann::ordered_json auth_callback_record(const std::string& link);

// The pending slots hold the latest link of each kind until the page takes it.
void store_pending_deep_link(std::string link);
std::optional<std::string> take_pending_deep_link();
void store_pending_auth_deep_link(nlohmann::ordered_json record);
std::optional<nlohmann::ordered_json> take_pending_auth_deep_link();

// Routes one link: focuses the main window, fills the slot of its kind, then emits its event.
// Callable from any thread; never fails.
void handle_deep_link(platform::App& app, const std::string& link);

// The take commands: the slot's value or null, leaving the slot empty.
CommandResult get_pending_deep_link();
CommandResult get_pending_auth_deep_link();

}  // namespace vask
