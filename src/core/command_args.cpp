#include "core/command_args.hpp"

#include <algorithm>

namespace vask {
namespace {

using json = nlohmann::ordered_json;

class Reader {
 public:
  Reader(std::string_view command, const json& args) : command_(command), args_(args) {}

  std::string text(const char* key) {
    const json* v = find(key);
    if (!v) return fail(key, "missing required key"), std::string();
    if (!v->is_string()) return fail(key, "expected a string, got " + std::string(v->type_name())), std::string();
    return v->get<std::string>();
  }
  std::optional<std::string> optional_text(const char* key) {
    const json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return fail(key, "expected a string or null, got " + std::string(v->type_name())), std::nullopt;
    return v->get<std::string>();
  }
  double number(const char* key) {
    const json* v = find(key);
    if (!v) return fail(key, "missing required key"), 0.0;
    if (!v->is_number()) return fail(key, "expected a number, got " + std::string(v->type_name())), 0.0;
    return v->get<double>();
  }
  std::optional<std::vector<FsFilter>> optional_filters(const char* key) {
    const json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) return fail(key, "expected an array of filters"), std::nullopt;
    std::vector<FsFilter> filters;
    for (const auto& item : *v) {
      auto filter = decode_filter(item);
      if (!filter) return fail(key, "a filter is {name, extensions} or [name, extensions]"), std::nullopt;
      filters.push_back(std::move(*filter));
    }
    return filters;
  }

  std::optional<std::string> error() const { return error_; }

 private:
  static std::optional<FsFilter> decode_filter(const json& item) {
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
      if (!ext.is_string()) return std::nullopt;
      filter.extensions.push_back(ext.get<std::string>());
    }
    return filter;
  }
  const json* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  void fail(const char* key, const std::string& why) {
    if (!error_) error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + why;
  }

  std::string_view command_;
  const json& args_;
  std::optional<std::string> error_;
};

}  // namespace

const std::vector<CommandSpec>& command_specs() {
  static const std::vector<CommandSpec> specs{
      {"desktop_notify", CommandMode::Sync},
      {"restart_daemon", CommandMode::Sync},
      {"desktop_open_url", CommandMode::Sync},
      {"desktop_copy_text", CommandMode::Sync},
      {"desktop_dock_popout", CommandMode::Sync},
      {"desktop_move_popout", CommandMode::Sync},
      {"desktop_grab_popout", CommandMode::Sync},
      {"desktop_list_popouts", CommandMode::Sync},
      {"desktop_runtime_info", CommandMode::Sync},
      {"desktop_focus_main_window", CommandMode::Sync},
      {"desktop_daemon_local_token", CommandMode::Sync},
      {"get_pending_deep_link", CommandMode::Sync},
      {"get_pending_auth_deep_link", CommandMode::Sync},
      {"desktop_fs_dialog", CommandMode::Async},
      {"desktop_popout_tab", CommandMode::Async},
      {"desktop_native_view", CommandMode::Async},
      {"desktop_diagnostics", CommandMode::Async},
      {"desktop_fs_read_file", CommandMode::Async},
      {"desktop_check_update", CommandMode::Async},
      {"desktop_fs_write_file", CommandMode::Async},
      {"desktop_cancel_update", CommandMode::Async},
      {"desktop_install_update", CommandMode::Async},
      {"desktop_read_prompt_config", CommandMode::Async},
      {"desktop_write_prompt_config", CommandMode::Async},
      {"desktop_pick_workspace_folder", CommandMode::Async},
  };
  return specs;
}

const CommandSpec* find_command(std::string_view name) {
  const auto& specs = command_specs();
  auto it = std::ranges::find(specs, name, &CommandSpec::name);
  return it == specs.end() ? nullptr : &*it;
}

std::expected<CommandArgs, std::string> decode_command_args(std::string_view command, const nlohmann::ordered_json& args) {
  Reader r(command, args);
  CommandArgs out = NoArgs{};
  if (command == "desktop_notify") {
    NotifyArgs a;
    a.title = r.text("title");
    a.body = r.text("body");
    a.subtitle = r.optional_text("subtitle");
    a.session_id = r.optional_text("sessionId");
    a.state = r.optional_text("state");
    a.tag = r.optional_text("tag");
    out = std::move(a);
  } else if (command == "desktop_open_url") {
    out = UrlArgs{r.text("url")};
  } else if (command == "desktop_copy_text") {
    out = TextArgs{r.text("text")};
  } else if (command == "desktop_dock_popout" || command == "desktop_grab_popout") {
    out = LabelArgs{r.text("label")};
  } else if (command == "desktop_move_popout") {
    MovePopoutArgs a;
    a.label = r.text("label");
    a.x = r.number("x");
    a.y = r.number("y");
    out = std::move(a);
  } else if (command == "desktop_fs_dialog") {
    FsDialogArgs a;
    a.mode = r.text("mode");
    a.title = r.optional_text("title");
    a.default_path = r.optional_text("defaultPath");
    a.filters = r.optional_filters("filters");
    out = std::move(a);
  } else if (command == "desktop_popout_tab") {
    PopoutTabArgs a;
    a.label = r.text("label");
    a.route = r.text("route");
    a.x = r.number("x");
    a.y = r.number("y");
    a.width = r.number("width");
    a.height = r.number("height");
    out = std::move(a);
  } else if (command == "desktop_native_view") {
    out = NativeViewArgs{r.text("operation")};
  } else if (command == "desktop_fs_read_file") {
    out = PathArgs{r.text("path")};
  } else if (command == "desktop_fs_write_file") {
    FsWriteArgs a;
    a.path = r.text("path");
    a.content_base64 = r.text("contentBase64");
    out = std::move(a);
  } else if (command == "desktop_read_prompt_config") {
    out = PromptNameArgs{r.text("name")};
  } else if (command == "desktop_write_prompt_config") {
    PromptWriteArgs a;
    a.name = r.text("name");
    a.contents = r.text("contents");
    out = std::move(a);
  } else if (command == "desktop_pick_workspace_folder") {
    out = PickFolderArgs{r.optional_text("current")};
  }
  if (auto e = r.error()) return std::unexpected(*e);
  return out;
}

}  // namespace vask
