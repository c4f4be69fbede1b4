#pragma once
// Runs the real shell executable as a child with a private HOME, XDG folders and data root, and
// lets a test wait for its output and its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vask::testing {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A temporary home shared by the processes of one test (they must meet on one session bus and
// one application data folder to see each other as one user).
class TestHome {
 public:
  TestHome() {
    char tmpl[] = "/tmp/vask-it-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (auto sub : {"home", "data", "config", "cache", "runtime"}) std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
  }
  ~TestHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::map<std::string, std::string> env() const {
    return {{"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"VASK_HOME", (root_ / "home" / ".tond").string()},
            {"NO_AT_BRIDGE", "1"}};
  }

 private:
  std::filesystem::path root_;
};

// Polls until the condition holds; false if it still does not once the timeout has passed.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Whether something accepts connections on 127.0.0.1:port right now.
inline bool accepts(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// True once something accepts connections on 127.0.0.1:port.
inline bool wait_port(uint16_t port, std::chrono::milliseconds timeout) {
  return eventually([port] { return accepts(port); }, timeout);
}

class ShellProcess {
 public:
  ShellProcess(const TestHome& home, std::vector<std::string> args, std::map<std::string, std::string> extra_env = {},
               std::string name = "shell", std::string binary = VASK_DESKTOP_BINARY)
      : out_(home.root() / (name + ".out")), err_(home.root() / (name + ".err")) {
    auto env = home.env();
    for (auto& [k, v] : extra_env) env[k] = v;
    pid_ = fork();
    if (pid_ == 0) {
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      freopen(out_.c_str(), "w", stdout);
      freopen(err_.c_str(), "w", stderr);
      std::vector<char*> argv;
      std::string bin = binary;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
  }
  // Ends the shell politely, so it stops the services it started, then by force.
  ~ShellProcess() {
    if (exit_status_) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string stdout_text() const { return slurp(out_); }
  std::string stderr_text() const { return slurp(err_); }
  pid_t pid() const { return pid_; }

  bool wait_for_output(const std::string& needle, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (stdout_text().find(needle) != std::string::npos || stderr_text().find(needle) != std::string::npos)
        return true;
      if (poll_exit()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The exit status once the process has ended (a signal gives 128 + its number).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll_exit() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return exit_status_;
  }
  bool running() { return !poll_exit(); }

 private:
  bool poll_exit() {
    if (exit_status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace vask::testing
