// The command vocabulary and the argument decoders: every command's keys, their JSON types,
// optional nulls, and names compared byte for byte.
#include <gtest/gtest.h>

#include "core/command_args.hpp"

using nlohmann::json;
using vask::decode_command_args;

TEST(CommandTable, TwentyFiveNamesThirteenSyncTwelveAsync) {
  const auto& specs = vask::command_specs();
  ASSERT_EQ(specs.size(), 25u);
  auto sync = std::count_if(specs.begin(), specs.end(), [](auto& s) { return s.mode == vask::CommandMode::Sync; });
  EXPECT_EQ(sync, 13);
  for (auto name : {"desktop_diagnostics", "desktop_read_prompt_config", "desktop_write_prompt_config"})
    EXPECT_NE(vask::find_command(name), nullptr) << name;
  EXPECT_EQ(vask::find_command("DESKTOP_RUNTIME_INFO"), nullptr);
  EXPECT_EQ(vask::find_command("desktop_runtime_info "), nullptr);
  EXPECT_EQ(vask::find_command("desktop_runtime_info")->mode, vask::CommandMode::Sync);
  EXPECT_EQ(vask::find_command("desktop_diagnostics")->mode, vask::CommandMode::Async);
}

// One valid call per command: every command decodes with its own keys (integers count as numbers).
TEST(CommandArgs, EveryCommandDecodesItsValidArguments) {
  std::map<std::string, json> valid{
      {"desktop_notify", {{"title", "t"}, {"body", "b"}}},
      {"restart_daemon", json::object()},
      {"desktop_open_url", {{"url", "https://x"}}},
      {"desktop_copy_text", {{"text", "hi"}}},
      {"desktop_dock_popout", {{"label", "popout:a1b2c3"}}},
      {"desktop_move_popout", {{"label", "popout:a1b2c3"}, {"x", 10}, {"y", 2.5}}},
      {"desktop_grab_popout", {{"label", "popout:a1b2c3"}}},
      {"desktop_list_popouts", json::object()},
      {"desktop_runtime_info", json::object()},
      {"desktop_focus_main_window", json::object()},
      {"desktop_daemon_local_token", json::object()},
      {"get_pending_deep_link", json::object()},
      {"get_pending_auth_deep_link", json::object()},
      {"desktop_fs_dialog", {{"mode", "open"}}},
      {"desktop_popout_tab", {{"label", "popout:a"}, {"route", "/r"}, {"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}},
      {"desktop_native_view", {{"client", "c"}, {"appId", "a"}, {"partition", "p"}, {"operation", "open"}, {"data", {1}}}},
      {"desktop_diagnostics", json::object()},
      {"desktop_fs_read_file", {{"path", "/tmp/x"}}},
      {"desktop_check_update", json::object()},
      {"desktop_fs_write_file", {{"path", "/tmp/x"}, {"contentBase64", "aGk="}}},
      {"desktop_cancel_update", json::object()},
      {"desktop_install_update", json::object()},
      {"desktop_read_prompt_config", {{"name", "a.json"}}},
      {"desktop_write_prompt_config", {{"name", "a.json"}, {"contents", "{}"}}},
      {"desktop_pick_workspace_folder", json::object()},
  };
  ASSERT_EQ(valid.size(), vask::command_specs().size());
  for (const auto& spec : vask::command_specs()) {
    auto it = valid.find(std::string(spec.name));
    ASSERT_NE(it, valid.end()) << spec.name;
    EXPECT_TRUE(decode_command_args(spec.name, it->second).has_value()) << spec.name;
  }
}

TEST(CommandArgs, MissingOrIllTypedArgumentsAreRejectedNamingTheKey) {
  struct Case {
    const char* command;
    json args;
    const char* key;
  } cases[] = {
      {"desktop_notify", {{"title", "t"}}, "body"},
      {"desktop_notify", {{"title", "t"}, {"body", "b"}, {"tag", 5}}, "tag"},
      {"desktop_move_popout", {{"label", "popout:a"}, {"x", "10"}, {"y", 1}}, "x"},
      {"desktop_move_popout", {{"label", "popout:a"}, {"x", 1}}, "y"},
      {"desktop_open_url", {{"url", nullptr}}, "url"},
      {"desktop_copy_text", json::object(), "text"},
      {"desktop_fs_write_file", {{"path", "/x"}, {"content_base64", "aGk="}}, "contentBase64"},
      {"desktop_fs_dialog", {{"mode", "open"}, {"filters", {{{"name", "Images"}}}}}, "filters"},
      {"desktop_fs_dialog", {{"mode", "open"}, {"filters", "png"}}, "filters"},
      {"desktop_popout_tab", {{"label", "popout:a"}, {"route", "/"}, {"x", 1}, {"y", 2}, {"width", true}, {"height", 4}}, "width"},
      {"desktop_pick_workspace_folder", {{"current", 7}}, "current"},
      {"desktop_native_view", {{"appId", "a"}}, "operation"},
  };
  for (const auto& c : cases) {
    auto r = decode_command_args(c.command, c.args);
    ASSERT_FALSE(r.has_value()) << c.command << " " << c.args.dump();
    EXPECT_NE(r.error().find(std::string("`") + c.key + "`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.command), std::string::npos) << r.error();
  }
}

TEST(CommandArgs, OptionalsAcceptNullAndAbsence) {
  auto notify = decode_command_args("desktop_notify", {{"title", "t"}, {"body", "b"}, {"subtitle", nullptr},
                                                       {"sessionId", "s1"}, {"state", nullptr}});
  ASSERT_TRUE(notify.has_value());
  const auto& n = std::get<vask::NotifyArgs>(*notify);
  EXPECT_FALSE(n.subtitle.has_value());
  EXPECT_EQ(n.session_id, "s1");
  EXPECT_FALSE(n.tag.has_value());

  auto pick = decode_command_args("desktop_pick_workspace_folder", {{"current", nullptr}});
  ASSERT_TRUE(pick.has_value());
  EXPECT_FALSE(std::get<vask::PickFolderArgs>(*pick).current.has_value());
}

TEST(CommandArgs, FileFiltersAsObjectsOrPairs) {
  auto r = decode_command_args(
      "desktop_fs_dialog",
      {{"mode", "save"}, {"defaultPath", "/tmp/a.png"},
       {"filters", json::array({{{"name", "Images"}, {"extensions", {"png", "jpg"}}}, json::array({"Text", {"txt"}})})}});
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto& d = std::get<vask::FsDialogArgs>(*r);
  ASSERT_TRUE(d.filters.has_value());
  ASSERT_EQ(d.filters->size(), 2u);
  EXPECT_EQ((*d.filters)[0].name, "Images");
  EXPECT_EQ((*d.filters)[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ((*d.filters)[1].name, "Text");
  EXPECT_EQ(d.default_path, "/tmp/a.png");
}

TEST(CommandArgs, NativeViewReadsOnlyTheOperation) {
  auto r = decode_command_args("desktop_native_view", {{"client", 1}, {"appId", nullptr}, {"operation", "close"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<vask::NativeViewArgs>(*r).operation, "close");
}
