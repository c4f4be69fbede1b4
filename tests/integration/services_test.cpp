// The shell with the stand-in services installed beside it (the stage folder), in its own network
// namespace: the start-up sequence, what each service is given, port takeover and stopping.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <ranges>

#include <nlohmann/json.hpp>

#include "proc_status.hpp"
#include "shell_process.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using vask::testing::eventually;
using vask::testing::ShellProcess;
using vask::testing::TestHome;

namespace {

const std::string kStagedShell = std::string(VASK_STAGE_DIR) + "/vask-desktop";

// The stand-ins' own records of how they were started, keyed by role.
std::map<std::string, json> records(const std::filesystem::path& dir) {
  std::map<std::string, json> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    auto j = json::parse(vask::testing::slurp(entry.path()), nullptr, false);
    if (j.is_object()) out[j["role"].get<std::string>()] = j;
  }
  return out;
}

// Every start the stand-ins recorded: (role, pid), respawns included.
std::vector<std::pair<std::string, pid_t>> started(const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, pid_t>> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    auto j = json::parse(vask::testing::slurp(entry.path()), nullptr, false);
    if (j.is_object()) out.emplace_back(j["role"].get<std::string>(), j["pid"].get<pid_t>());
  }
  return out;
}

bool wait_for_records(const std::filesystem::path& dir, std::vector<std::string> roles,
                      std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        auto r = records(dir);
        return std::all_of(roles.begin(), roles.end(), [&](auto& role) { return r.count(role); });
      },
      timeout);
}

size_t engines_started(const std::filesystem::path& dir) {
  return std::ranges::count(started(dir) | std::views::keys, "vask-engine");
}

// A killed service whose parent has ended may linger as a zombie until it is reaped: that counts
// as ended.
bool alive(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  auto stat = vask::testing::slurp("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// A killed process may take a moment to go on a loaded machine (a write in progress finishes first);
// one that outlives its killer never goes.
constexpr auto kGone = 10s;
// How long the shell may take to get anywhere (start, start its services, quit) on a loaded machine.
constexpr auto kPatience = 60s;
bool gone_within(pid_t pid, std::chrono::milliseconds timeout) {
  return eventually([pid] { return !alive(pid); }, timeout);
}

struct StagedShell {
  TestHome home;
  std::filesystem::path record_dir = home.root() / "records";
  StagedShell() { std::filesystem::create_directories(record_dir); }
  // The tray picture is the setup hook's last step: by then every service the shell starts at
  // setup has been started, and the shell's memory settles.
  bool set_up(std::chrono::milliseconds timeout) const {
    const auto tray = home.root() / "runtime" / "vask-desktop" / "tray-icon.png";
    return eventually([&] { return std::filesystem::exists(tray); }, timeout);
  }
  std::map<std::string, std::string> env(std::string environment, json plan = json::object()) {
    return {{"VASK_DESKTOP_ENV", environment},
            {"VASK_DESKTOP_VERBOSE_LOGS", "1"},
            {"VASK_STANDIN_RECORD_DIR", record_dir.string()},
            {"VASK_STANDIN_PLAN", plan.dump()}};
  }
};

}  // namespace

TEST(ServiceStartup, DevStartsEveryServiceWithItsEnvironmentAndStopsThemOnQuit) {
  StagedShell s;
  ShellProcess shell(s.home, {}, s.env("dev"), "shell", kStagedShell);
  ASSERT_TRUE(shell.wait_for_output("[vask-desktop] environment: dev", kPatience)) << shell.stderr_text();
  ASSERT_TRUE(wait_for_records(s.record_dir, {"vask-account", "vask-server", "vask-engine", "vask-daemon"}, kPatience))
      << shell.stdout_text() << shell.stderr_text();
  auto r = records(s.record_dir);
  auto data_root = (s.home.root() / "home" / ".tond").string();

  const auto& daemon = r["vask-daemon"]["env"];
  EXPECT_EQ(daemon["VASK_DAEMON_PORT"], "23478");
  EXPECT_EQ(daemon["VASK_ENGINE_PORT"], "5231");
  EXPECT_EQ(daemon["VASK_ENGINE_PUBLIC_URL"], "http://127.0.0.1:5231");
  EXPECT_EQ(daemon["VASK_DESKTOP_ENV"], "dev");
  EXPECT_EQ(daemon["VASK_FRIENDS_REALM"], "vask-dev");
  EXPECT_EQ(daemon["VASK_DESKTOP_FRIENDS_REALM"], "vask-dev");
  EXPECT_EQ(daemon["VASK_DAEMON_LOCAL_AUTH"], "enforce");
  EXPECT_EQ(daemon["VASK_LOGIN_CRED_PREFIX"], "vask/login-dev");
  EXPECT_EQ(daemon["VASK_REGISTRY_URL"], "http://localhost:4550");
  EXPECT_EQ(daemon["MARKETPLACE_URL"], "http://localhost:4546");
  EXPECT_EQ(daemon["VASK_DAEMON_FRONTEND_URL"], "vask-ui://localhost");
  EXPECT_EQ(daemon["VASK_DAEMON_ALLOWED_ORIGINS"],
            "http://localhost:7157,http://127.0.0.1:7157,vask-ui://localhost,http://vask-ui.localhost,"
            "https://vask-ui.localhost");
  EXPECT_EQ(daemon["VASK_HOME"], data_root);
  EXPECT_EQ(daemon["VASK_DAEMON_LOCAL_TOKEN_PATH"], data_root + "/daemon-local-token");
  EXPECT_TRUE(daemon["PATH"].get<std::string>().starts_with(data_root + "/bin:")) << daemon["PATH"];
  EXPECT_EQ(r["vask-daemon"]["cwd"], (s.home.root() / "data" / "com.tond.desktop" / "vask-daemon").string());

  const auto& engine = r["vask-engine"]["env"];
  EXPECT_EQ(engine["VASK_ENGINE_HOST"], "127.0.0.1");
  EXPECT_EQ(engine["VASK_ENGINE_PORT"], "5231");
  EXPECT_EQ(engine["VASK_ENGINE_CORS_ORIGINS"], daemon["VASK_DAEMON_ALLOWED_ORIGINS"]);
  EXPECT_EQ(r["vask-engine"]["cwd"], (s.home.root() / "data" / "com.tond.desktop" / "vask-engine").string());

  EXPECT_EQ(r["vask-account"]["env"]["VASK_FRIENDS_REALM"], "vask-dev");
  EXPECT_EQ(r["vask-server"]["env"]["VASK_SERVER_ACCOUNT_BASE_URL"], "http://localhost:18080");

  // The command-line tool was installed from beside the executable, with its exact mode.
  auto cli = std::filesystem::path(data_root) / "bin" / "vask";
  ASSERT_TRUE(std::filesystem::exists(cli));
  EXPECT_EQ(std::filesystem::status(cli).permissions() & std::filesystem::perms::mask, std::filesystem::perms(0755));
  EXPECT_NE(shell.stdout_text().find("[vask-desktop] Vask CLI available: " + cli.string()), std::string::npos);
  EXPECT_NE(shell.stdout_text().find("[vask-desktop] daemon local auth: enforce (packaged default)"),
            std::string::npos);

  std::vector<pid_t> pids;
  for (auto& [role, rec] : r) pids.push_back(rec["pid"].get<pid_t>());
  ShellProcess quit(s.home, {"--vask-desktop-quit"}, {}, "quit", kStagedShell);
  ASSERT_EQ(quit.wait_exit(kPatience), 0);
  ASSERT_EQ(shell.wait_exit(kPatience), 0);
  for (pid_t pid : pids)
    EXPECT_TRUE(gone_within(pid, kGone)) << "service pid " << pid << " survived the quit\n"
                                         << shell.stdout_text() << shell.stderr_text();
  EXPECT_NE(shell.stdout_text().find("[vask-desktop] stopped vask-daemon pid="), std::string::npos);
}

TEST(ServiceStartup, StableSkipsTheDevelopmentServices) {
  StagedShell s;
  ShellProcess shell(s.home, {}, s.env("stable"), "shell", kStagedShell);
  ASSERT_TRUE(wait_for_records(s.record_dir, {"vask-engine", "vask-daemon"}, kPatience)) << shell.stderr_text();
  ASSERT_TRUE(s.set_up(kPatience)) << shell.stderr_text();
  auto r = records(s.record_dir);
  EXPECT_EQ(r.count("vask-account"), 0u);
  EXPECT_EQ(r.count("vask-server"), 0u);
  EXPECT_EQ(r["vask-daemon"]["env"]["VASK_DESKTOP_ENV"], "stable");
  EXPECT_EQ(r["vask-daemon"]["env"]["VASK_FRIENDS_REALM"], "vask-prod");
  EXPECT_EQ(r["vask-daemon"]["env"].count("VASK_LOGIN_CRED_PREFIX"), 0u);

  // Quitting stops the two services it has and finds the development slots empty, on each of
  // the two exit events.
  ShellProcess quit(s.home, {"--vask-desktop-quit"}, {}, "quit", kStagedShell);
  ASSERT_EQ(quit.wait_exit(kPatience), 0);
  ASSERT_EQ(shell.wait_exit(kPatience), 0);
  auto out = shell.stdout_text(), err = shell.stderr_text();
  EXPECT_NE(out.find("[vask-desktop] stopped vask-daemon pid=" + std::to_string(r["vask-daemon"]["pid"].get<int>())),
            std::string::npos);
  EXPECT_NE(out.find("[vask-desktop] stopped vask-engine pid=" + std::to_string(r["vask-engine"]["pid"].get<int>())),
            std::string::npos);
  EXPECT_NE(err.find("[vask-desktop] vask-daemon pid slot empty — nothing to kill"), std::string::npos) << err;
  for (auto name : {"vask-engine", "vask-server", "vask-account"})
    EXPECT_NE(err.find(std::string("[vask-desktop] ") + name + " child slot empty — nothing to kill"),
              std::string::npos)
        << name;
}

// The engine, because the interface itself restarts a daemon whose event stream keeps failing.
TEST(ServiceSupervision, CrashingEngineRespawnsWithBackOffThenGivesUp) {
  StagedShell s;
  json plan = {{"vask-engine", {{"exitAfterMs", 100}, {"exitCode", 3}}}};
  ShellProcess shell(s.home, {}, s.env("stable", plan), "shell", kStagedShell);
  ASSERT_TRUE(shell.wait_for_output("[vask-engine] crash-looping: 5 restarts within 60s, giving up", 90s))
      << shell.stderr_text();
  auto err = shell.stderr_text();
  size_t at = 0;
  for (auto delay : {500, 1000, 2000, 4000, 8000}) {
    at = err.find("[vask-engine] watchdog respawning after " + std::to_string(delay) + "ms", at);
    ASSERT_NE(at, std::string::npos) << "no respawn after " << delay << "ms in\n" << err;
  }
  EXPECT_NE(err.find("[vask-engine] terminated code=Some(3) signal=None"), std::string::npos);
  // Six engines in all: the first start and five respawns. The sixth wrote its record before it
  // ended, and its end is what the shell gave up on instead of respawning it.
  EXPECT_EQ(engines_started(s.record_dir), 6u) << shell.stdout_text() << err;
}

TEST(ServiceSupervision, QuitWithNothingStartedPrintsTheEmptySlotLines) {
  // The plain build has no services beside it, so neither the engine nor the daemon starts.
  TestHome home;
  ShellProcess shell(home, {}, {{"VASK_DESKTOP_ENV", "stable"}}, "shell");
  ASSERT_TRUE(shell.wait_for_output("[vask-desktop] vask-daemon start failed", kPatience)) << shell.stderr_text();
  ShellProcess quit(home, {"--vask-desktop-quit"}, {}, "quit");
  ASSERT_EQ(quit.wait_exit(kPatience), 0);
  ASSERT_EQ(shell.wait_exit(kPatience), 0);
  auto err = shell.stderr_text();
  for (auto line :
       {"[vask-desktop] vask-daemon pid slot empty — nothing to kill\n",
        "[vask-desktop] vask-engine child slot empty — nothing to kill（slot 与进程脱节，须查谁提前清槽）\n",
        "[vask-desktop] vask-server child slot empty — nothing to kill（slot 与进程脱节，须查谁提前清槽）\n",
        "[vask-desktop] vask-account child slot empty — nothing to kill（slot 与进程脱节，须查谁提前清槽）\n"}) {
    auto first = err.find(line);
    ASSERT_NE(first, std::string::npos) << line << "\nin\n" << err;
    EXPECT_NE(err.find(line, first + 1), std::string::npos) << "printed once, not for both exit events: " << line;
  }
}

// A logout (SIGHUP) or a plain kill (SIGTERM) stops the services like a quit does.
TEST(ServiceSupervision, TerminationSignalsTakeTheNormalExitPath) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    StagedShell s;
    ShellProcess shell(s.home, {}, s.env("stable"), "shell", kStagedShell);
    ASSERT_TRUE(wait_for_records(s.record_dir, {"vask-engine", "vask-daemon"}, kPatience)) << shell.stderr_text();
    ASSERT_TRUE(vask::testing::wait_port(23478, kPatience));
    auto r = records(s.record_dir);
    kill(shell.pid(), signal);
    ASSERT_EQ(shell.wait_exit(kPatience), 0) << shell.stderr_text();
    for (auto role : {"vask-engine", "vask-daemon"})
      EXPECT_TRUE(gone_within(r[role]["pid"].get<pid_t>(), kGone)) << role << "\n"
                                                                   << shell.stdout_text() << shell.stderr_text();
    EXPECT_FALSE(vask::testing::accepts(23478)) << "the daemon's port still accepts";
    EXPECT_FALSE(vask::testing::accepts(5231)) << "the engine's port still accepts";
  }
}

TEST(ServiceSupervision, ServiceOutputIsEchoedOnlyWhenVerbose) {
  // The engine says its lines and ends. Its end is told (always) once both of its pipes are read
  // to the end, so by then every line it wrote has been echoed or dropped.
  json plan = {
      {"vask-engine", {{"stdout", {"engine says hello"}}, {"stderr", {"engine warns"}}, {"exitAfterMs", 3000}}}};
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    StagedShell s;
    auto env = s.env("stable", plan);
    env["VASK_DESKTOP_VERBOSE_LOGS"] = verbose ? "yes" : "0";
    ShellProcess shell(s.home, {}, env, "shell", kStagedShell);
    ASSERT_TRUE(shell.wait_for_output("[vask-engine] terminated code=Some(0) signal=None", kPatience))
        << shell.stderr_text();
    EXPECT_EQ(shell.stdout_text().find("[vask-engine] engine says hello") != std::string::npos, verbose);
    EXPECT_EQ(shell.stderr_text().find("[vask-engine] engine warns") != std::string::npos, verbose);
  }
}

// Real time: the watchdog probes every 10 s, so a service that answered once and then hangs is
// killed at its third missed probe, about 45 s after it stopped answering, and comes back.
TEST(ServiceSupervision, HungEngineIsKilledAtTheThirdMissAndRespawned) {
  StagedShell s;
  json plan = {{"vask-engine", {{"hangAfterMs", 12000}}}};
  ShellProcess shell(s.home, {}, s.env("stable", plan), "shell", kStagedShell);
  ASSERT_TRUE(
      shell.wait_for_output("[vask-engine] liveness probe: /health 连续 3 次不应答——判僵死，强杀交回看门狗", 90s))
      << shell.stderr_text();
  ASSERT_TRUE(shell.wait_for_output("[vask-engine] watchdog respawning after 500ms", kPatience)) << shell.stderr_text();
  auto err = shell.stderr_text();
  EXPECT_NE(err.find("[vask-engine] terminated code=None signal=Some(9)"), std::string::npos) << err;
  // The respawned engine answers for its first 12 s, so no third one can come before it is seen.
  ASSERT_TRUE(eventually([&] { return engines_started(s.record_dir) >= 2; }, kPatience))
      << "the engine was not respawned";
  EXPECT_EQ(engines_started(s.record_dir), 2u);
}

// However the shell ends, its services end with it. A shell killed outright cannot stop them, so
// each is tied to the shell's life when it starts, the engine respawned after a crash included.
TEST(ServiceSupervision, KilledShellTakesEveryServiceWithIt) {
  StagedShell s;
  const auto plan_file = s.home.root() / "plan.json";
  std::ofstream(plan_file) << json{{"vask-engine", {{"exitAfterMs", 200}, {"exitCode", 3}}}}.dump();
  auto env = s.env("dev");
  env["VASK_STANDIN_PLAN_FILE"] = plan_file.string();
  ShellProcess shell(s.home, {}, env, "shell", kStagedShell);
  ASSERT_TRUE(wait_for_records(s.record_dir, {"vask-engine"}, kPatience)) << shell.stderr_text();
  std::ofstream(plan_file) << "{}";  // the respawned engine stays up
  ASSERT_TRUE(wait_for_records(s.record_dir, {"vask-account", "vask-server", "vask-daemon"}, kPatience))
      << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return engines_started(s.record_dir) >= 2; }, kPatience))
      << "the engine was not respawned\n"
      << shell.stderr_text();

  const auto services = started(s.record_dir);
  ASSERT_EQ(kill(shell.pid(), SIGKILL), 0);
  ASSERT_TRUE(shell.wait_exit(5s));
  for (const auto& [role, pid] : services)
    EXPECT_TRUE(gone_within(pid, kGone)) << role << " pid " << pid << " outlived the killed shell";
}

// A service that writes without a newline cannot make the shell grow with it: the shell keeps the
// head of the line with a note of how much it cut, and the lines after it come through.
TEST(ServiceSupervision, FloodingServiceLeavesTheShellsMemoryFlat) {
  StagedShell s;
  constexpr long kFlood = 100L * 1024 * 1024;
  constexpr long kLineCap = 64 * 1024;
  json plan = {{"vask-engine", {{"floodBytes", kFlood}, {"afterFlood", {"after the flood"}}}}};
  ShellProcess shell(s.home, {}, s.env("stable", plan), "shell", kStagedShell);
  ASSERT_TRUE(wait_for_records(s.record_dir, {"vask-engine", "vask-daemon"}, kPatience)) << shell.stderr_text();
  ASSERT_TRUE(s.set_up(kPatience)) << shell.stderr_text();

  std::ofstream reset_peak("/proc/" + std::to_string(shell.pid()) + "/clear_refs");
  ASSERT_TRUE(reset_peak << "5" << std::flush) << "cannot restart the shell's peak memory";
  const long before_kib = vask::test_support::proc_status_kib(shell.pid(), "VmRSS").value();
  ASSERT_EQ(kill(records(s.record_dir)["vask-engine"]["pid"].get<pid_t>(), SIGUSR1), 0);
  ASSERT_TRUE(shell.wait_for_output("[vask-engine] after the flood", kPatience)) << shell.stderr_text();
  const long peak_kib = vask::test_support::proc_status_kib(shell.pid(), "VmHWM").value();
  EXPECT_LT(peak_kib - before_kib, 48 * 1024)
      << "100 MB without a newline grew the shell by " << (peak_kib - before_kib) / 1024 << " MB";
  const std::string cut_line =
      "[vask-engine] " + std::string(kLineCap, 'x') + " …[" + std::to_string(kFlood - kLineCap) + " bytes cut]\n";
  EXPECT_NE(shell.stdout_text().find(cut_line), std::string::npos) << "the cut line is not recorded as cut";
}
