/*
 * Turns a command's JSON arguments into typed records. Each record's read pulls its keys through
 * one ArgReader, whose getters hand back a placeholder after a refusal instead of stopping, so
 * read still runs to its end. Since the reader keeps the first refusal, the order of calls inside
 * a read decides which bad key is reported. A record may be used only once error() has been found
 * empty, as decode_args does.
 */
#include "core/command_args.hpp"

namespace vask {
namespace {

using json = nlohmann::ordered_json;

// A filter is {name, extensions} or [name, extensions].
std::optional<FsFilter> decode_filter(const json& item) {
  // Both pointers stay null for other shapes, such as an array of three items, so the single check
  // below refuses them too.
  const json *name = nullptr, *extensions = nullptr;
  if (item.is_object()) {
    if (item.contains("name")) name = &item["name"];
    if (item.contains("extensions")) extensions = &item["extensions"];
  } else if (item.is_array() && item.size() == 2) {
    name = &item[0];
    extensions = &item[1];
  }
  if (!name || !extensions || !name->is_string() || !extensions->is_array()) return std::nullopt;
  FsFilter filter{name->get<std::string>(), {}};
  for (const auto& ext : *extensions) {
    // One extension that is not text refuses the whole filter; an empty list of extensions is
    // accepted.
    if (!ext.is_string()) return std::nullopt;
    filter.extensions.push_back(ext.get<std::string>());
  }
  return filter;
}

}  // namespace

std::string ArgReader::text(const char* key) {
  const json* v = find(key);
  // The comma operator records the refusal, then yields the placeholder, so an empty result alone
  // does not tell a refused key from a genuinely empty value.
  if (!v) return fail(key, "missing required key"), std::string();
  if (!v->is_string()) return fail(key, "expected a string, got " + std::string(v->type_name())), std::string();
  return v->get<std::string>();
}

std::optional<std::string> ArgReader::optional_text(const char* key) {
  const json* v = find(key);
  // A missing key and an explicit null both mean absent, while an empty string counts as a value.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return fail(key, "expected a string or null, got " + std::string(v->type_name())), std::nullopt;
  return v->get<std::string>();
}

double ArgReader::number(const char* key) {
  const json* v = find(key);
  if (!v) return fail(key, "missing required key"), 0.0;
  // Integers and fractions both pass and become double; quoted digits such as "12" are refused.
  if (!v->is_number()) return fail(key, "expected a number, got " + std::string(v->type_name())), 0.0;
  return v->get<double>();
}

std::optional<std::vector<FsFilter>> ArgReader::optional_filters(const char* key) {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) return fail(key, "expected an array of filters"), std::nullopt;
  std::vector<FsFilter> filters;
  for (const auto& item : *v) {
    auto filter = decode_filter(item);
    // One bad item refuses the whole list. An empty array gives an empty list, which stays
    // distinct from the nullopt of an absent key.
    if (!filter) return fail(key, "a filter is {name, extensions} or [name, extensions]"), std::nullopt;
    filters.push_back(std::move(*filter));
  }
  return filters;
}

const json* ArgReader::find(const char* key) const {
  // Arguments that are not an object act like an object without keys: required keys are reported
  // missing, and PickFolderArgs decodes with nothing set.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

void ArgReader::fail(const char* key, const std::string& why) {
  if (!error_) error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + why;
}

NotifyArgs NotifyArgs::read(ArgReader& r) {
  NotifyArgs a;
  // With both title and body missing, the error names title, because it is read first.
  a.title = r.text("title");
  a.body = r.text("body");
  a.subtitle = r.optional_text("subtitle");
  a.session_id = r.optional_text("sessionId");
  a.state = r.optional_text("state");
  a.tag = r.optional_text("tag");
  return a;
}

UrlArgs UrlArgs::read(ArgReader& r) { return {r.text("url")}; }

TextArgs TextArgs::read(ArgReader& r) { return {r.text("text")}; }

LabelArgs LabelArgs::read(ArgReader& r) { return {r.text("label")}; }

MovePopoutArgs MovePopoutArgs::read(ArgReader& r) {
  MovePopoutArgs a;
  a.label = r.text("label");
  a.x = r.number("x");
  a.y = r.number("y");
  return a;
}

FsDialogArgs FsDialogArgs::read(ArgReader& r) {
  FsDialogArgs a;
  a.mode = r.text("mode");
  a.title = r.optional_text("title");
  a.default_path = r.optional_text("defaultPath");
  a.filters = r.optional_filters("filters");
  return a;
}

PopoutTabArgs PopoutTabArgs::read(ArgReader& r) {
  PopoutTabArgs a;
  a.label = r.text("label");
  a.route = r.text("route");
  a.x = r.number("x");
  a.y = r.number("y");
  a.width = r.number("width");
  a.height = r.number("height");
  return a;
}

NativeViewArgs NativeViewArgs::read(ArgReader& r) { return {r.text("operation")}; }

PathArgs PathArgs::read(ArgReader& r) { return {r.text("path")}; }

FsWriteArgs FsWriteArgs::read(ArgReader& r) {
  FsWriteArgs a;
  a.path = r.text("path");
  a.content_base64 = r.text("contentBase64");
  return a;
}

PromptNameArgs PromptNameArgs::read(ArgReader& r) { return {r.text("name")}; }

PromptWriteArgs PromptWriteArgs::read(ArgReader& r) {
  PromptWriteArgs a;
  a.name = r.text("name");
  a.contents = r.text("contents");
  return a;
}

PickFolderArgs PickFolderArgs::read(ArgReader& r) { return {r.optional_text("current")}; }

}  // namespace vask
