#include "platform/ipc_message.hpp"

#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace platform {
namespace {

using json = nlohmann::ordered_json;

// Builds the value from the parser's events with a stack of open containers (the parser itself
// keeps no recursion either). Keys go straight to the end of the object's entry list; a hash
// index per open object finds a repeated key, which ordered_json's own insert would look up by a
// linear scan, making an object of n keys cost n² comparisons.
class Builder {
 public:
  explicit Builder(size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return place(json(nullptr)); }
  bool boolean(bool value) { return place(json(value)); }
  bool number_integer(json::number_integer_t value) { return place(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
  bool number_float(json::number_float_t value, const json::string_t&) { return place(json(value)); }
  bool string(json::string_t& value) { return place(json(std::move(value))); }
  bool binary(json::binary_t&) { return fail("IPC message holds binary data"); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool key(json::string_t& value) {
    key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return fail(fmt::format("IPC message is not valid JSON (at byte {})", position));
  }

  std::expected<json, std::string> result() {
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(root_);
  }

 private:
  struct Open {
    json* value;
    std::unordered_map<std::string, size_t> keys;  // objects only: key -> entry index
  };

  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  // Stores a finished or freshly opened value where the parser is; gives its address.
  json* put(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& top = stack_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    json::object_t::Container& entries = top.value->get_ref<json::object_t&>();
    auto [at, fresh] = top.keys.try_emplace(key_, entries.size());
    if (!fresh) {
      entries[at->second].second = std::move(value);
      return &entries[at->second].second;
    }
    entries.emplace_back(std::move(key_), std::move(value));
    return &entries.back().second;
  }

  bool place(json&& value) {
    put(std::move(value));
    return true;
  }

  // A container's address stays valid while it is open: its parent gains no entry until it ends.
  bool open(json&& container) {
    if (stack_.size() + 1 > max_depth_)
      return fail(fmt::format("IPC message nested deeper than {} levels", max_depth_));
    json* at = put(std::move(container));
    stack_.push_back({at, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  size_t max_depth_;
  json root_;
  std::vector<Open> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_ipc_message(std::string_view text, size_t max_depth) {
  Builder builder(max_depth);
  json::sax_parse(text.begin(), text.end(), &builder);
  return builder.result();
}

}  // namespace platform
