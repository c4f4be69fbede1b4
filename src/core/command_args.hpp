#pragma once
// The IPC command vocabulary: the 25 names, whether each runs on the main thread or off it, and
// a typed decoder of each command's JSON arguments. Decoding fails before a body runs when a
// required key is missing or a value has the wrong JSON type; unknown keys are ignored.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask {

enum class CommandMode { Sync, Async };

// What a command body gives: its JSON answer, or the one text the call is rejected with.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
};

// Every command, in table order.
const std::vector<CommandSpec>& command_specs();
// Byte-for-byte lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);

struct NoArgs {};
struct NotifyArgs {
  std::string title, body;
  std::optional<std::string> subtitle, session_id, state, tag;
};
struct UrlArgs {
  std::string url;
};
struct TextArgs {
  std::string text;
};
struct LabelArgs {
  std::string label;
};
struct MovePopoutArgs {
  std::string label;
  double x = 0, y = 0;
};
struct FsFilter {
  std::string name;
  std::vector<std::string> extensions;
};
struct FsDialogArgs {
  std::string mode;
  std::optional<std::string> title, default_path;
  std::optional<std::vector<FsFilter>> filters;
};
struct PopoutTabArgs {
  std::string label, route;
  double x = 0, y = 0, width = 0, height = 0;
};
struct NativeViewArgs {
  std::string operation;
};
struct PathArgs {
  std::string path;
};
struct FsWriteArgs {
  std::string path, content_base64;
};
struct PromptNameArgs {
  std::string name;
};
struct PromptWriteArgs {
  std::string name, contents;
};
struct PickFolderArgs {
  std::optional<std::string> current;
};

using CommandArgs = std::variant<NoArgs, NotifyArgs, UrlArgs, TextArgs, LabelArgs, MovePopoutArgs, FsDialogArgs,
                                 PopoutTabArgs, NativeViewArgs, PathArgs, FsWriteArgs, PromptNameArgs,
                                 PromptWriteArgs, PickFolderArgs>;

// Decodes the arguments of a known command; the error names the command and the key.
std::expected<CommandArgs, std::string> decode_command_args(std::string_view command, const nlohmann::ordered_json& args);

}  // namespace vask
