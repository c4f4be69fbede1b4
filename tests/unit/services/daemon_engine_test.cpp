// What the daemon and the engine are given, and what the shell reads back from them.
#include <gtest/gtest.h>

#include "services/daemon_engine.hpp"
#include "services/sidecar_env.hpp"

using nlohmann::json;
using namespace vask;

namespace {
platform::EnvSnapshot env(const std::map<std::string, std::string>& vars) { return platform::EnvSnapshot(vars); }
}  // namespace

TEST(DaemonReadyLine, OnlyTheReadyObjectGivesAUrl) {
  EXPECT_EQ(parse_daemon_ready_url(R"({"type":"vask-daemon-ready","url":"http://127.0.0.1:23479"})"),
            "http://127.0.0.1:23479");
  for (auto line : {R"({"type":"vask-daemon-ready"})", R"({"type":"vask-daemon-ready","url":5})",
                    R"({"type":"other","url":"http://127.0.0.1:1"})", R"(["vask-daemon-ready"])", "not json",
                    R"({"type":"vask-daemon-ready","url":"http://127.0.0.1:1"} trailing)"})
    EXPECT_FALSE(parse_daemon_ready_url(line).has_value()) << line;
}

TEST(DaemonReadyLine, OnlyLoopbackHttpRedirectsTheDaemon) {
  for (auto ok : {"http://127.0.0.1:23479", "http://localhost:23478/", "http://[::1]:23478"})
    EXPECT_TRUE(is_loopback_http_url(ok)) << ok;
  for (auto bad : {"https://127.0.0.1:23478", "http://evil.example:23478", "http://127.0.0.1.evil.example",
                   "http://user@127.0.0.1:1", "file:///etc/passwd", "", "127.0.0.1:23478"})
    EXPECT_FALSE(is_loopback_http_url(bad)) << bad;
}

TEST(PriorPorts, FromTheServicesFile) {
  struct Case {
    json file;
    std::optional<uint16_t> daemon, engine;
  } cases[] = {
      {{{"port", 23480}, {"engineUrl", "http://127.0.0.1:5235/"}}, 23480, 5235},
      {{{"port", 70000}, {"engineUrl", "127.0.0.1:5235"}}, std::nullopt, std::nullopt},
      {{{"port", -1}, {"engineUrl", "http://127.0.0.1"}}, std::nullopt, std::nullopt},
      {{{"port", "23480"}, {"engineUrl", 5235}}, std::nullopt, std::nullopt},
      {{{"port", 0}, {"engineUrl", "http://127.0.0.1:5236/agent://x"}}, 0, 5236},
      {json::array(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prior_daemon_port_from_file(c.file), c.daemon) << c.file.dump();
    EXPECT_EQ(prior_engine_port_from_file(c.file), c.engine) << c.file.dump();
  }
}

TEST(DaemonLocalAuth, OperatorOverrideKeptUntrimmed) {
  EXPECT_EQ(daemon_local_auth_mode(env({})), std::make_pair(std::string("enforce"), std::string("packaged default")));
  EXPECT_EQ(daemon_local_auth_mode(env({{"VASK_DAEMON_LOCAL_AUTH", "   "}})).second, "packaged default");
  EXPECT_EQ(daemon_local_auth_mode(env({{"VASK_DAEMON_LOCAL_AUTH", " off "}})),
            std::make_pair(std::string(" off "), std::string("operator override")));
}

TEST(DaemonVariables, PerEnvironment) {
  DaemonEnvInputs in;
  in.port = 23479;
  in.engine_port = 5233;
  in.marketplace_url = "m";
  in.server_url = "s";
  in.account_url = "a";
  in.realm = "vask-dev";
  in.auth_mode = "enforce";
  in.registry_url = "  http://localhost:4550 ";
  in.environment = DesktopEnvironment::Dev;
  auto dev = daemon_variables(in, env({}));
  EXPECT_EQ(dev.vars["VASK_DAEMON_PORT"], "23479");
  EXPECT_EQ(dev.vars["VASK_ENGINE_PUBLIC_URL"], "http://127.0.0.1:5233");
  EXPECT_EQ(dev.vars["VASK_LOGIN_CRED_PREFIX"], "vask/login-dev");
  EXPECT_EQ(dev.vars["VASK_REGISTRY_URL"], "http://localhost:4550");
  EXPECT_EQ(dev.vars.count("VASK_HOME"), 0u);
  EXPECT_EQ(dev.vars.count("VASK_NODE_RUNTIME_DIR"), 0u);
  EXPECT_EQ(dev.stdout_lines,
            (std::vector<std::string>{"[vask-desktop] dev 档：daemon 登录态凭据前缀隔离 vask/login-dev",
                                      "[vask-desktop] registry url: http://localhost:4550"}));

  // An operator's prefix, even empty, is inherited and nothing is printed about it.
  auto inherited = daemon_variables(in, env({{"VASK_LOGIN_CRED_PREFIX", ""}}));
  EXPECT_EQ(inherited.vars.count("VASK_LOGIN_CRED_PREFIX"), 0u);
  EXPECT_EQ(inherited.stdout_lines.size(), 1u);

  in.environment = DesktopEnvironment::Stable;
  in.registry_url = "   ";
  in.data_root = "/home/u/.tond";
  in.node_dir = "/home/u/.tond/runtime/node/current";
  auto stable = daemon_variables(in, env({}));
  EXPECT_EQ(stable.vars["VASK_DESKTOP_ENV"], "stable");
  EXPECT_EQ(stable.vars.count("VASK_LOGIN_CRED_PREFIX"), 0u);
  EXPECT_EQ(stable.vars.count("VASK_REGISTRY_URL"), 0u);
  EXPECT_EQ(stable.vars["VASK_HOME"], "/home/u/.tond");
  EXPECT_EQ(stable.vars["VASK_NODE_RUNTIME_DIR"], "/home/u/.tond/runtime/node/current");
  ASSERT_EQ(stable.stdout_lines.size(), 1u);
  EXPECT_EQ(stable.stdout_lines[0],
            "[vask-desktop] WARN: no registry url for env stable — set VASK_REGISTRY_URL (or fill "
            "DEFAULT_STABLE_REGISTRY_URL); service package sync stays unavailable");
}

TEST(EngineVariables, ShippedRuntimesUnlessTheOperatorSetThem) {
  EngineEnvInputs in;
  in.port = 5232;
  in.node_resource_dir = "/opt/vask/node-runtime/current";
  in.engine_assets_dir = "/opt/vask/engine-assets/current";
  in.bun = "/opt/vask/bun-runtime/bun";
  auto plain = engine_variables(in, env({{"VASK_ENGINE_ROOT", "  "}}));
  EXPECT_EQ(plain.vars["VASK_ENGINE_HOST"], "127.0.0.1");
  EXPECT_EQ(plain.vars["VASK_ENGINE_PORT"], "5232");
  EXPECT_EQ(plain.vars["VASK_ENGINE_PUBLIC_URL"], "http://127.0.0.1:5232");
  EXPECT_EQ(plain.vars["VASK_ENGINE_CORS_ORIGINS"], allowed_origins());
  EXPECT_EQ(plain.vars["VASK_ENGINE_ROOT"], "/opt/vask/engine-assets/current");
  EXPECT_EQ(plain.vars["VASK_RUD_BUN_BIN"], "/opt/vask/bun-runtime/bun");

  auto operator_set = engine_variables(in, env({{"VASK_ENGINE_ROOT", "/mine"}, {"VASK_RUD_BUN_BIN", "/b"}}));
  EXPECT_EQ(operator_set.vars.count("VASK_ENGINE_ROOT"), 0u);
  EXPECT_EQ(operator_set.vars.count("VASK_RUD_BUN_BIN"), 0u);
  EXPECT_EQ(operator_set.vars["VASK_ENGINE_ASSETS_ROOT"], "/opt/vask/engine-assets/current");
}

TEST(SidecarPath, DataRootBinFirstAndOnce) {
  struct Case {
    std::optional<std::string> existing;
    std::string expected;
  } cases[] = {
      {"/usr/bin:/bin", "/d/bin:/usr/bin:/bin"},
      {"/d/bin:/usr/bin:/d/bin/:/d//bin", "/d/bin:/usr/bin"},
      {std::nullopt, "/d/bin"},
      {"", "/d/bin:"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sidecar_path_env_value("/d/bin", c.existing), c.expected) << c.existing.value_or("<unset>");
  EXPECT_EQ(sidecar_path_env_value("/odd:dir/bin", "/usr/bin"), "/odd:dir/bin");
}

TEST(VerboseLogs, Switch) {
  for (auto on : {"1", "true", "TRUE", "On", "yes"})
    EXPECT_TRUE(verbose_sidecar_logs_enabled(env({{"VASK_DESKTOP_VERBOSE_LOGS", on}}))) << on;
  for (auto off : {"0", " true", "", "y"})
    EXPECT_FALSE(verbose_sidecar_logs_enabled(env({{"VASK_DESKTOP_VERBOSE_LOGS", off}}))) << off;
  EXPECT_FALSE(verbose_sidecar_logs_enabled(env({})));
}
