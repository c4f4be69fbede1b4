// The native stand-in that the supervisor's tests spawn in place of the real services: it must
// keep its side of the contract (ready line, /health, exit status, record, plan) or those tests
// would prove nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

using TempDir = vask::test_support::TempDir;

// How long a stand-in may take to say or do what a test waits for; only a hung one takes longer.
constexpr std::chrono::milliseconds kPatience = 60s;

uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Sends the request the shell's probe sends and reads the answer until the peer closes;
// nothing when no answer arrives within the time-out.
std::optional<std::string> http_get(uint16_t port, const std::string& path, std::chrono::milliseconds timeout = 3s) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection returns nothing at once instead of using up the time-out, so a caller
  // waiting for a service that is still starting has to pause between its own tries.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return std::nullopt;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // Without MSG_NOSIGNAL, a peer that has already closed the connection would raise SIGPIPE and
  // end the whole test process.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  // One deadline covers the whole answer, so a peer that trickles bytes cannot stretch it: if 2 s
  // of the default 3 s are gone, the next poll gets at most 1000 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The remaining time is tested before poll because a negative time-out makes poll wait for
    // ever. Bytes received so far are dropped when time runs out.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      close(fd);
      return std::nullopt;
    }
    char chunk[1024];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    // Zero means the peer closed and a negative value is an error such as a reset. Both end the
    // answer, which may then be an empty string, distinct from the nullopt of a time-out.
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// The stand-in installed under a service's name, run with an explicit environment and its
// standard output on a pipe.
class Standin {
 public:
  // Puts the binary in bin_dir under the role's name, then spawns it there. The object owns the
  // process and the read end of the pipe until its destructor. The map is taken by value because
  // PATH is added to it.
  Standin(const fs::path& bin_dir, const std::string& role, std::map<std::string, std::string> env,
          const fs::path& cwd) {
    const fs::path exe = bin_dir / role;
    if (!fs::exists(exe)) {
      std::error_code ec;
      fs::create_hard_link(VASK_STANDIN_BINARY, exe, ec);
      if (ec) fs::copy_file(VASK_STANDIN_BINARY, exe);
    }
    int out[2];
    // Close-on-exec keeps both pipe ends out of spawned processes. The duplicate that dup2 puts on
    // descriptor 1 does not carry the flag, so it is the one copy the child keeps.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Changes directory in the child alone, before the exec, so the test process stays where it is
    // and a relative bin_dir would be looked up from cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // emplace leaves a PATH given by the caller untouched. Nothing is inherited from the test's
    // own environment.
    env.emplace("PATH", "/usr/bin:/bin");
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    // These pointers reach into the strings of entries, so that vector must be complete before the
    // first one is taken: growing it would move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = exe.string();
    char* argv[] = {arg0.data(), nullptr};
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or the pipe would never report end of file after
    // the child exits and next_line would sit out its full time-out.
    close(out[1]);
    stdout_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn failed");
  }
  ~Standin() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
  }

  pid_t pid() const { return pid_; }

  // Returns one line without its newline and keeps the rest for the next call: after reading
  // "a\nb" it returns "a" and buffer_ holds "b". A time-out or a closed pipe gives nothing, and an
  // unfinished last line stays in the buffer.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is searched before polling, because one read may bring several lines and the
      // pipe can stay silent after that.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[512];
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The raw wait status once the process has ended within the time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // waitpid hands out a status only once, so it is stored in status_: later calls return it
    // straight away and the destructor knows there is nothing left to kill.
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      // Checked after waitpid, so even a zero time-out looks at the process once.
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  // Bytes read from the pipe but not yet returned as a line.
  std::string buffer_;
  // Empty until wait has reaped the process.
  std::optional<int> status_;
};

// The body starts after the first blank line: "HTTP/1.1 200 OK\r\n\r\n{}" gives "{}". An answer
// without that separator gives an empty string.
std::string body_of(const std::string& answer) {
  const auto sep = answer.find("\r\n\r\n");
  return sep == std::string::npos ? std::string() : answer.substr(sep + 4);
}

// GoogleTest builds a new fixture for each test, so service names linked in one test do not appear
// in another. A Standin local to the test body is destroyed, and its process ended, before temp_
// goes away.
class StandinSidecar : public ::testing::Test {
 protected:
  fs::path bin() const { return temp_.path(); }
  TempDir temp_;
};

TEST_F(StandinSidecar, DaemonAnnouncesItselfAnswersHealthAndRecordsItsStart) {
  const uint16_t port = free_port();
  const fs::path records = temp_.path() / "records";
  const fs::path work = temp_.path() / "work";
  fs::create_directories(records);
  fs::create_directories(work);
  Standin daemon(bin(), "vask-daemon",
                 {{"VASK_DAEMON_PORT", std::to_string(port)},
                  {"VASK_STANDIN_RECORD_DIR", records.string()},
                  {"VASK_HOME", "/tmp/some root"}},
                 work);

  // The ready line has to come first: http_get does not retry, so the port must already be
  // listening when it is announced.
  const auto ready = daemon.next_line();
  ASSERT_TRUE(ready);
  EXPECT_EQ(json::parse(*ready),
            (json{{"type", "vask-daemon-ready"}, {"url", "http://127.0.0.1:" + std::to_string(port)}}));

  const auto health = http_get(port, "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *health;
  EXPECT_NE(health->find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(json::parse(body_of(*health)), (json{{"ok", true}, {"service", "vask-daemon"}}));

  const auto other = http_get(port, "/agent/sessions");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->rfind("HTTP/1.1 404 ", 0), 0u) << *other;

  // The pid is part of the file name, so several starts of one role can leave separate records.
  const fs::path record_file = records / ("vask-daemon-" + std::to_string(daemon.pid()) + ".json");
  ASSERT_TRUE(fs::exists(record_file));
  std::ifstream in(record_file);
  const json record = json::parse(in);
  EXPECT_EQ(record["role"], "vask-daemon");
  EXPECT_EQ(record["pid"], daemon.pid());
  // The expected path is canonical because the temporary directory may itself be reached through a
  // link, which a process's working directory has already resolved.
  EXPECT_EQ(fs::path(record["cwd"].get<std::string>()), fs::canonical(work));
  EXPECT_EQ(record["args"], json::array());
  EXPECT_EQ(record["env"]["VASK_DAEMON_PORT"], std::to_string(port));
  EXPECT_EQ(record["env"]["VASK_HOME"], "/tmp/some root");
  EXPECT_EQ(fs::path(record["exe"].get<std::string>()), fs::canonical(bin()) / "vask-daemon");

  kill(daemon.pid(), SIGTERM);
  const auto status = daemon.wait();
  ASSERT_TRUE(status);
  // A process killed by the signal itself would fail here; TERM must lead to an ordinary exit with
  // status 0.
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(StandinSidecar, PlanScriptsExitCodeOutputAndHealthAnswer) {
  const uint16_t port = free_port();
  const json plan = {
      {"vask-daemon", {{"exitAfterMs", 400}, {"exitCode", 3}}},
      {"vask-engine",
       {{"stdout", {"engine booting"}},
        {"healthStatus", 503},
        {"healthBody", R"({"ok":false,"kernel":"starting"})"},
        {"ignoreTerm", true}}},
  };

  Standin daemon(bin(), "vask-daemon",
                 {{"VASK_DAEMON_PORT", std::to_string(free_port())}, {"VASK_STANDIN_PLAN", plan.dump()}}, temp_.path());
  EXPECT_TRUE(daemon.next_line());  // ready before the scripted crash
  const auto daemon_status = daemon.wait();
  ASSERT_TRUE(daemon_status);
  ASSERT_TRUE(WIFEXITED(*daemon_status));
  EXPECT_EQ(WEXITSTATUS(*daemon_status), 3);

  Standin engine(bin(), "vask-engine",
                 {{"VASK_ENGINE_HOST", "127.0.0.1"},
                  {"VASK_ENGINE_PORT", std::to_string(port)},
                  {"VASK_STANDIN_PLAN", plan.dump()}},
                 temp_.path());
  EXPECT_EQ(engine.next_line(), "engine booting");
  std::optional<std::string> health;
  // The engine's first line does not promise a listening port, so the request is repeated until
  // some answer arrives. Any status ends the loop, including the 503 expected below.
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       !(health = http_get(port, "/health")) && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->rfind("HTTP/1.1 503 ", 0), 0u) << *health;
  EXPECT_EQ(body_of(*health), R"({"ok":false,"kernel":"starting"})");

  kill(engine.pid(), SIGTERM);
  // No status within 300 ms means the engine is still running, so its destructor has to end it
  // with SIGKILL.
  EXPECT_FALSE(engine.wait(300ms)) << "TERM is ignored by plan";
}

// The ready line must carry the plan's readyUrl instead of the real port. The request is expected
// to run out its time, so 300 ms replaces the default 3 s to keep the test short.
TEST_F(StandinSidecar, HangingServiceAcceptsButNeverAnswers) {
  const uint16_t port = free_port();
  const json plan = {{"vask-daemon", {{"hang", true}, {"readyUrl", "http://127.0.0.1:9/elsewhere"}}}};
  Standin daemon(bin(), "vask-daemon", {{"VASK_DAEMON_PORT", std::to_string(port)}, {"VASK_STANDIN_PLAN", plan.dump()}},
                 temp_.path());
  const auto ready = daemon.next_line();
  ASSERT_TRUE(ready);
  EXPECT_EQ(json::parse(*ready)["url"], "http://127.0.0.1:9/elsewhere");
  EXPECT_EQ(http_get(port, "/health", 300ms), std::nullopt);
}

// With an empty map the tool gets nothing but PATH. It has to exit by itself with 0, as no signal
// is sent.
TEST_F(StandinSidecar, CliRolePrintsVersionAndEnds) {
  Standin cli(bin(), "vask", {}, temp_.path());
  const auto line = cli.next_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind("vask ", 0), 0u);
  const auto status = cli.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
