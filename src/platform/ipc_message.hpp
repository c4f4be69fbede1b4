#pragma once
// Turns the text of a page's IPC message into JSON. The page decides the shape, so the reading
// must stay linear in the size of the text and never recurse on its nesting: a message nested
// deeper than the limit is refused, and an object's keys are collected without a lookup per key.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// Levels of arrays and objects a message may nest, the message itself counting as one.
inline constexpr size_t kMaxIpcMessageDepth = 128;

// The parsed message; a repeated key keeps its last value, as JSON.parse does.
std::expected<nlohmann::ordered_json, std::string> parse_ipc_message(std::string_view text,
                                                                     size_t max_depth = kMaxIpcMessageDepth);

}  // namespace platform
