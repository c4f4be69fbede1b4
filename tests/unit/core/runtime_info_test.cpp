/*
 * Checks the JSON that describes the running desktop, in a short form and a full diagnostics form,
 * and the reading of the daemon's local token. Both JSON forms merge recorded runtime state with
 * values resolved from the environment snapshot, and their key order is pinned, either by
 * comparing the dumped text or by listing the keys. Diagnostics also probes each endpoint, so
 * those tests point addresses at loopback ports. FixedClock is not passed to any call: it takes
 * effect by being alive, so it is created before anything is recorded.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/runtime_info.hpp"
#include "core_test_support.hpp"
#include "listener.hpp"

namespace vask {
namespace {

using testing::env_of;
using testing::FixedClock;
using testing::TempDir;

// Returns the keys in the order they were inserted, so one comparison with a list catches missing,
// extra and reordered keys.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(CurrentEnginePort, RecordedElseDefault) {
  DesktopRuntimeState state;
  EXPECT_EQ(current_engine_port(state), 5231);
  state.engine_port.set(5236);
  EXPECT_EQ(current_engine_port(state), 5236);
}

// With nothing recorded, the ports are the defaults and the environment comes from the variable.
// The expected text is exact, including key order, and the version macro is joined to it as an
// adjacent string literal.
TEST(DesktopRuntimeInfo, FreshStateInDev) {
  if (testing::build_sets_cloud_values()) GTEST_SKIP() << "the build fixes the cloud addresses";
  DesktopRuntimeState state;
  EXPECT_EQ(desktop_runtime_info(state, env_of({{"VASK_DESKTOP_ENV", "dev"}})).dump(),
            R"({"daemonUrl":"http://127.0.0.1:23478","engineUrl":"http://127.0.0.1:5231","environment":"dev",)"
            R"("appVersion":")" VASK_BUILD_APP_VERSION R"(","accountBaseUrl":"http://localhost:18080",)"
            R"("vaskServerBaseUrl":"http://localhost:8910","marketplaceUrl":"http://localhost:4546"})");
}

// The stored beta beats the variable's dev. A recorded daemon URL is used whole, while the engine
// URL is built from the recorded port, 5233. Every cloud address is set by a variable, so the
// result does not depend on build values and no skip is needed.
TEST(DesktopRuntimeInfo, RecordedPortsAndStoredEnvironment) {
  DesktopRuntimeState state;
  state.engine_port.set(5233);
  state.daemon_url.set("http://127.0.0.1:23480");
  state.environment.set("beta");
  const auto env = env_of({{"VASK_DESKTOP_ENV", "dev"},
                           {"VASK_DESKTOP_ACCOUNT_BASE_URL", " https://acc.example "},
                           {"VASK_DESKTOP_SERVER_BASE_URL", "https://srv.example"},
                           {"VASK_DESKTOP_MARKETPLACE_URL", "https://mkt.example"},
                           {"VASK_DESKTOP_APP_VERSION", "2.0.0"}});
  EXPECT_EQ(
      desktop_runtime_info(state, env).dump(),
      R"({"daemonUrl":"http://127.0.0.1:23480","engineUrl":"http://127.0.0.1:5233","environment":"beta",)"
      R"("appVersion":"2.0.0","accountBaseUrl":" https://acc.example ","vaskServerBaseUrl":"https://srv.example",)"
      R"("marketplaceUrl":"https://mkt.example"})");
}

// There are three outcomes to keep apart: a token, success without a token, and an error. A
// missing or blank file is success without a token; a path that exists but cannot be read as text
// is an error. Trimming covers Unicode spaces at the ends and leaves the one inside "tok en".
TEST(DaemonLocalToken, ReadsAndTrimsTheFile) {
  TempDir tmp;
  // The fixed start of the error message; the reason follows it.
  const std::string failed = "读取 daemon 本地口令失败: ";
  struct Case {
    std::string what;
    std::optional<std::string> content;  // nothing: no file
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"trailing newline", "tok-123\n", "tok-123"},
      {"spaces only", "   \n\t", std::nullopt},
      {"empty", "", std::nullopt},
      {"Unicode spaces around", "\u3000tok en\u00a0", "tok en"},
      {"missing file", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = tmp.path() / "token";
    // The path is shared by the cases, so the previous file must go first; otherwise the missing
    // file case would read the token left by the case before it.
    std::filesystem::remove(path);
    if (c.content) tmp.write("token", *c.content);
    auto token = desktop_daemon_local_token(env_of({{"VASK_DAEMON_LOCAL_TOKEN_PATH", path.string()}}));
    ASSERT_TRUE(token.has_value()) << token.error();
    EXPECT_EQ(*token, c.expected);
  }

  // A directory exists, so it must not be taken for a missing file: this is an error that carries
  // the system's reason.
  std::filesystem::create_directory(tmp.path() / "folder");
  auto folder =
      desktop_daemon_local_token(env_of({{"VASK_DAEMON_LOCAL_TOKEN_PATH", (tmp.path() / "folder").string()}}));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), failed + "Is a directory");

  // The bytes are not valid UTF-8. Only the start of the message is compared, which leaves the
  // wording of the reason open.
  tmp.write("binary", "tok\xff\xfe");
  auto binary =
      desktop_daemon_local_token(env_of({{"VASK_DAEMON_LOCAL_TOKEN_PATH", (tmp.path() / "binary").string()}}));
  ASSERT_FALSE(binary.has_value());
  EXPECT_TRUE(binary.error().starts_with(failed)) << binary.error();
}

// Without an explicit path the token is read from .tond/daemon-local-token under HOME. With
// neither variable there is no path to read, and that counts as having no token, not as an error.
TEST(DaemonLocalToken, DefaultFileUnderTheDataRoot) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.path() / ".tond");
  tmp.write(".tond/daemon-local-token", "from-root\n");
  EXPECT_EQ(desktop_daemon_local_token(env_of({{"HOME", tmp.path().string()}})).value(), "from-root");
  EXPECT_EQ(desktop_daemon_local_token(env_of({})).value(), std::nullopt) << "no data root, no token path";
}

// The order matters in this table and the ones below, because the tests compare whole key lists
// and match rows by index.
const std::vector<std::string> kDiagnosticsKeys = {"generatedAt",    "environment",       "daemonUrl",      "engineUrl",
                                                   "accountBaseUrl", "vaskServerBaseUrl", "marketplaceUrl", "services",
                                                   "endpoints",      "recentEvents"};
const std::vector<std::string> kServiceKeys = {"name",        "label",     "required", "local",  "pid",      "status",
                                               "lastMessage", "lastError", "exitCode", "signal", "updatedAt"};
const std::vector<std::pair<std::string, std::string>> kRows = {{"vask-account", "Account"},
                                                                {"vask-server", "Server"},
                                                                {"vask-marketplace", "Marketplace"},
                                                                {"vask-engine", "AI Engine"},
                                                                {"vask-daemon", "Plugin Daemon"}};
// The same services as kRows in a different order, with the engine and daemon first. Only the
// marketplace has the same index, 2, in both.
const std::vector<std::pair<std::string, std::string>> kEndpointRows = {{"vask-engine", "AI Engine"},
                                                                        {"vask-daemon", "Plugin Daemon"},
                                                                        {"vask-marketplace", "Marketplace"},
                                                                        {"vask-account", "Account"},
                                                                        {"vask-server", "Server"}};

// Covers a state in which no service has reported yet: each service still gets a row, and each
// endpoint is still probed.
TEST(DesktopDiagnostics, FreshStateInDev) {
  FixedClock clock(1234);
  DesktopRuntimeState state;
  // The cloud addresses are overridden, which keeps the probes on loopback and makes the result
  // independent of build values.
  const auto env = env_of({{"VASK_DESKTOP_ENV", "dev"},
                           {"VASK_DESKTOP_ACCOUNT_BASE_URL", "http://127.0.0.1:1"},
                           {"VASK_DESKTOP_SERVER_BASE_URL", "http://127.0.0.1:2"},
                           {"VASK_DESKTOP_MARKETPLACE_URL", "http://127.0.0.1:3"}});
  auto diagnostics = desktop_diagnostics(state, env);
  ASSERT_TRUE(diagnostics.has_value()) << diagnostics.error();
  const auto& d = *diagnostics;
  EXPECT_EQ(keys_of(d), kDiagnosticsKeys);
  EXPECT_EQ(d["generatedAt"], 1234);
  EXPECT_EQ(d["environment"], "dev");
  EXPECT_EQ(d["daemonUrl"], "http://127.0.0.1:23478");
  EXPECT_EQ(d["engineUrl"], "http://127.0.0.1:5231");
  EXPECT_EQ(d["accountBaseUrl"], "http://127.0.0.1:1");
  EXPECT_EQ(d["vaskServerBaseUrl"], "http://127.0.0.1:2");
  EXPECT_EQ(d["marketplaceUrl"], "http://127.0.0.1:3");

  // Must stop the test on a mismatch, since indexing a const JSON array past its end is undefined.
  ASSERT_EQ(d["services"].size(), 5u);
  for (size_t i = 0; i < kRows.size(); ++i) {
    const auto& row = d["services"][i];
    SCOPED_TRACE(kRows[i].first);
    EXPECT_EQ(keys_of(row), kServiceKeys);
    EXPECT_EQ(row["name"], kRows[i].first);
    EXPECT_EQ(row["label"], kRows[i].second);
    EXPECT_EQ(row["required"], i != 2) << "all but the marketplace are required in dev";
    EXPECT_EQ(row["local"], i != 2);
    EXPECT_EQ(row["status"], "notStarted");
    // Unknown values are written as null and not left out, so a reader finds the same keys in
    // every row.
    for (const char* key : {"pid", "lastMessage", "lastError", "exitCode", "signal", "updatedAt"})
      EXPECT_TRUE(row[key].is_null()) << key;
  }

  ASSERT_EQ(d["endpoints"].size(), 5u);
  // Follows the order of kEndpointRows, not that of the services: the account address on port 1 is
  // therefore the fourth entry.
  const std::vector<std::string> urls = {"http://127.0.0.1:5231", "http://127.0.0.1:23478", "http://127.0.0.1:3",
                                         "http://127.0.0.1:1", "http://127.0.0.1:2"};
  for (size_t i = 0; i < kEndpointRows.size(); ++i) {
    const auto& row = d["endpoints"][i];
    SCOPED_TRACE(kEndpointRows[i].first);
    EXPECT_EQ(keys_of(row), (std::vector<std::string>{"name", "label", "url", "checked", "reachable"}));
    EXPECT_EQ(row["name"], kEndpointRows[i].first);
    EXPECT_EQ(row["label"], kEndpointRows[i].second);
    EXPECT_EQ(row["url"], urls[i]);
    EXPECT_EQ(row["checked"], true);
    // Whether something answers on the default engine and daemon ports depends on the machine, so
    // only the type is checked here.
    EXPECT_TRUE(row["reachable"].is_boolean());
  }
  EXPECT_EQ(d["endpoints"][2]["reachable"], false);
  EXPECT_EQ(d["recentEvents"], nlohmann::ordered_json::array());
}

// Records events at 500 and 600 and asks for the report at 900, so each timestamp shows which
// moment it was taken from. One listener plays the engine and also stands behind the account
// address, while the daemon URL points at a port that was just released.
TEST(DesktopDiagnostics, RecordedServicesInStable) {
  testing::Listener engine;
  ASSERT_TRUE(engine.ok());
  const uint16_t daemon_port = testing::closed_port();
  FixedClock clock(500);
  DesktopRuntimeState state;
  state.engine_port.set(engine.port());
  state.daemon_url.set(fmt::format("http://127.0.0.1:{}", daemon_port));
  mark_service_running(state, kEngineService, 42);
  // Recording reads the clock at the time of the call, so this must come after the engine mark and
  // before the next two.
  clock.set(600);
  mark_service_output(state, kDaemonService, "error", "boom");
  mark_service_skipped(state, kAccountService, "not in this environment");
  clock.set(900);

  // No environment is stored or named in a variable, which selects stable.
  const auto env = env_of({{"VASK_DESKTOP_ACCOUNT_BASE_URL", fmt::format("http://127.0.0.1:{}", engine.port())},
                           {"VASK_DESKTOP_SERVER_BASE_URL", "http://127.0.0.1:1"},
                           {"VASK_DESKTOP_MARKETPLACE_URL", "http://127.0.0.1:1"}});
  auto diagnostics = desktop_diagnostics(state, env);
  ASSERT_TRUE(diagnostics.has_value()) << diagnostics.error();
  const auto& d = *diagnostics;
  EXPECT_EQ(d["environment"], "stable");
  EXPECT_EQ(d["generatedAt"], 900);
  EXPECT_EQ(d["engineUrl"], fmt::format("http://127.0.0.1:{}", engine.port()));

  const auto& services = d["services"];
  // In stable the account, server and marketplace rows are neither required nor local; the engine
  // row below is both.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(services[i]["required"], false) << i;
    EXPECT_EQ(services[i]["local"], false) << i;
  }
  // The reason for skipping ends up in lastMessage, and updatedAt is the time of the mark, 600,
  // not that of the report.
  EXPECT_EQ(services[0].dump(),
            R"({"name":"vask-account","label":"Account","required":false,"local":false,"pid":null,)"
            R"("status":"skipped","lastMessage":"not in this environment","lastError":null,"exitCode":null,)"
            R"("signal":null,"updatedAt":600})");
  // Marking a service as running adds the event "running pid=42" but leaves lastMessage null.
  EXPECT_EQ(services[3].dump(),
            R"({"name":"vask-engine","label":"AI Engine","required":true,"local":true,"pid":42,"status":"running",)"
            R"("lastMessage":null,"lastError":null,"exitCode":null,"signal":null,"updatedAt":500})");
  // An error-level line fills lastError only, so a service can have an error while its status is
  // still notStarted.
  EXPECT_EQ(services[4]["status"], "notStarted") << "an output line sets no status";
  EXPECT_EQ(services[4]["lastError"], "boom");

  const auto& endpoints = d["endpoints"];
  EXPECT_EQ(endpoints[0]["reachable"], true);
  EXPECT_EQ(endpoints[1]["url"], fmt::format("http://127.0.0.1:{}", daemon_port));
  EXPECT_EQ(endpoints[1]["reachable"], false);
  EXPECT_EQ(endpoints[3]["reachable"], true) << "the account row follows its configured address";
  EXPECT_EQ(endpoints[4]["reachable"], false);

  // Events appear in the order they were recorded. The daemon and account entries share timestamp
  // 600, so swapping those two calls above would change this text.
  EXPECT_EQ(d["recentEvents"].dump(),
            R"([{"timestamp":500,"service":"vask-engine","level":"info","message":"running pid=42"},)"
            R"({"timestamp":600,"service":"vask-daemon","level":"error","message":"boom"},)"
            R"({"timestamp":600,"service":"vask-account","level":"info","message":"not in this environment"}])");
}

}  // namespace
}  // namespace vask
