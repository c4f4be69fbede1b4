// The command table: 25 names compared byte for byte, each row decoding its own keys and refusing
// a missing or ill-typed one before its body could run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "commands.hpp"

using json = nlohmann::ordered_json;

namespace {

// Rows count as sync when their mode is anything but Async. Adding or removing a command, or
// moving one between the two groups, means changing these totals.
TEST(CommandTable, TwentyFiveNamesThirteenSyncTwelveAsync) {
  const auto& rows = vask::command_rows();
  ASSERT_EQ(rows.size(), 25u);
  auto sync = std::ranges::count_if(rows, [](const auto& r) { return r.mode != vask::CommandMode::Async; });
  EXPECT_EQ(sync, 13);
  for (auto name : {"desktop_diagnostics", "desktop_read_prompt_config", "desktop_write_prompt_config"})
    EXPECT_NE(vask::find_command(name), nullptr) << name;
  // Names match exactly: neither another letter case nor a trailing space finds a row.
  EXPECT_EQ(vask::find_command("DESKTOP_RUNTIME_INFO"), nullptr);
  EXPECT_EQ(vask::find_command("desktop_runtime_info "), nullptr);
  EXPECT_EQ(vask::find_command("desktop_runtime_info")->mode, vask::CommandMode::Sync);
  EXPECT_EQ(vask::find_command("desktop_diagnostics")->mode, vask::CommandMode::Async);
}

// One valid call per command: every row decodes its own keys (integers count as numbers).
TEST(CommandTable, EveryCommandDecodesItsValidArguments) {
  // Keyed by command name. Commands without arguments spell out json::object(), because an empty
  // brace list would make a null value instead of an object. Optional keys, such as the tag of
  // desktop_notify, are left out, so this also shows that they may be absent.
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
      {"desktop_native_view",
       {{"client", "c"}, {"appId", "a"}, {"partition", "p"}, {"operation", "open"}, {"data", {1}}}},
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
  // A command added to the table without an entry here fails at this point, before the loop looks
  // up each row by name.
  ASSERT_EQ(valid.size(), vask::command_rows().size());
  for (const auto& row : vask::command_rows()) {
    auto it = valid.find(std::string(row.name));
    ASSERT_NE(it, valid.end()) << row.name;
    // The test stops at the decoded call and does not run it, so no daemon is restarted and no
    // file is written.
    auto call = row.decode(it->second);
    EXPECT_TRUE(call.has_value()) << row.name << ": " << (call ? "" : call.error());
  }
}

// Each case breaks one rule. Strings are not converted to numbers ("10" for x), null does not
// stand for a string, and an optional key is still refused when its type is wrong (tag as 5). The
// misspelt content_base64 is reported as a missing contentBase64, and a filter entry with just a
// name is reported under the outer key, filters.
TEST(CommandTable, MissingOrIllTypedArgumentsAreRejectedNamingTheKey) {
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
      {"desktop_dock_popout", {{"label", 1}}, "label"},
      {"desktop_fs_read_file", json::object(), "path"},
      {"desktop_fs_write_file", {{"path", "/x"}, {"content_base64", "aGk="}}, "contentBase64"},
      {"desktop_fs_dialog", {{"mode", "open"}, {"filters", {{{"name", "Images"}}}}}, "filters"},
      {"desktop_fs_dialog", {{"mode", "open"}, {"filters", "png"}}, "filters"},
      {"desktop_popout_tab",
       {{"label", "popout:a"}, {"route", "/"}, {"x", 1}, {"y", 2}, {"width", true}, {"height", 4}},
       "width"},
      {"desktop_pick_workspace_folder", {{"current", 7}}, "current"},
      {"desktop_native_view", {{"appId", "a"}}, "operation"},
      {"desktop_read_prompt_config", {{"name", nullptr}}, "name"},
      {"desktop_write_prompt_config", {{"name", "a.json"}}, "contents"},
  };
  for (const auto& c : cases) {
    const auto* row = vask::find_command(c.command);
    ASSERT_NE(row, nullptr) << c.command;
    auto r = row->decode(c.args);
    // Must stop the test on failure, because the error read below exists only when decoding was
    // refused.
    ASSERT_FALSE(r.has_value()) << c.command << " " << c.args.dump();
    // The backquotes make this a match for the whole key: a bare "x" could turn up inside any
    // other word of the message.
    EXPECT_NE(r.error().find(std::string("`") + c.key + "`"), std::string::npos) << r.error();
    // The command's name has to be in the message too, since keys such as label are shared by
    // several commands.
    EXPECT_NE(r.error().find(c.command), std::string::npos) << r.error();
  }
}

}  // namespace
