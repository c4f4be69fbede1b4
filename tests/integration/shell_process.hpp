#pragma once
// Runs the real shell executable as a child with a private HOME, XDG folders and data root, and
// lets a test wait for its output and its end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

class ShellProcess {
 public:
  ShellProcess(const TestHome& home, std::vector<std::string> args, std::map<std::string, std::string> extra_env = {},
               std::string name = "shell")
      : out_(home.root() / (name + ".out")), err_(home.root() / (name + ".err")) {
    auto env = home.env();
    for (auto& [k, v] : extra_env) env[k] = v;
    pid_ = fork();
    if (pid_ == 0) {
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      freopen(out_.c_str(), "w", stdout);
      freopen(err_.c_str(), "w", stderr);
      std::vector<char*> argv;
      std::string bin = VASK_DESKTOP_BINARY;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
  }
  ~ShellProcess() {
    if (!exit_status_) {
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
      if (stdout_text().find(needle) != std::string::npos || stderr_text().find(needle) != std::string::npos) return true;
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
