#pragma once
// The IPC commands' argument records and their typed decoders. Decoding fails before a body runs
// when a required key is missing or a value has the wrong JSON type; unknown keys are ignored.
// Which command takes which record is the command table's (commands.cpp).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask {

// What a command body gives: its JSON answer, or the one text the call is rejected with.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

struct FsFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Takes one command's arguments out of its JSON object, key by key. The first refusal is kept:
// it names the command and the key.
class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::ordered_json& args) : command_(command), args_(args) {}

  std::string text(const char* key);
  std::optional<std::string> optional_text(const char* key);
  double number(const char* key);
  std::optional<std::vector<FsFilter>> optional_filters(const char* key);

  const std::optional<std::string>& error() const { return error_; }

 private:
  const nlohmann::ordered_json* find(const char* key) const;
  void fail(const char* key, const std::string& why);

  std::string_view command_;
  const nlohmann::ordered_json& args_;
  std::optional<std::string> error_;
};

// Each record reads its own keys, in the order of the command table.
struct NoArgs {
  static NoArgs read(ArgReader&) { return {}; }
};
struct NotifyArgs {
  std::string title, body;
  std::optional<std::string> subtitle, session_id, state, tag;
  static NotifyArgs read(ArgReader& r);
};
struct UrlArgs {
  std::string url;
  static UrlArgs read(ArgReader& r);
};
struct TextArgs {
  std::string text;
  static TextArgs read(ArgReader& r);
};
struct LabelArgs {
  std::string label;
  static LabelArgs read(ArgReader& r);
};
struct MovePopoutArgs {
  std::string label;
  double x = 0, y = 0;
  static MovePopoutArgs read(ArgReader& r);
};
struct FsDialogArgs {
  std::string mode;
  std::optional<std::string> title, default_path;
  std::optional<std::vector<FsFilter>> filters;
  static FsDialogArgs read(ArgReader& r);
};
struct PopoutTabArgs {
  std::string label, route;
  double x = 0, y = 0, width = 0, height = 0;
  static PopoutTabArgs read(ArgReader& r);
};
struct NativeViewArgs {
  std::string operation;
  static NativeViewArgs read(ArgReader& r);
};
struct PathArgs {
  std::string path;
  static PathArgs read(ArgReader& r);
};
struct FsWriteArgs {
  std::string path, content_base64;
  static FsWriteArgs read(ArgReader& r);
};
struct PromptNameArgs {
  std::string name;
  static PromptNameArgs read(ArgReader& r);
};
struct PromptWriteArgs {
  std::string name, contents;
  static PromptWriteArgs read(ArgReader& r);
};
struct PickFolderArgs {
  std::optional<std::string> current;
  static PickFolderArgs read(ArgReader& r);
};

// Decodes the arguments of `command` as the record `Args`; the error names the command and the key.
template <class Args>
std::expected<Args, std::string> decode_args(std::string_view command, const nlohmann::ordered_json& args) {
  ArgReader reader(command, args);
  Args decoded = Args::read(reader);
  if (reader.error()) return std::unexpected(*reader.error());
  return decoded;
}

}  // namespace vask
