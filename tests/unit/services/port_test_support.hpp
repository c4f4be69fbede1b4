#pragma once
// Fixtures for the port probe and takeover tests: scripted loopback servers inside the test
// process, blocks of free high ports, and stand-in service processes installed at chosen paths
// (inside or outside an installation's folders) so that /proc/<pid>/exe points there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/reachability.hpp"

namespace vask::port_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ScratchDir = vask::test_support::TempDir;

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listening socket on 127.0.0.1:port (0: the kernel picks); -1 when the port is taken.
inline int listen_loopback(uint16_t port, bool inheritable = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (inheritable ? 0 : SOCK_CLOEXEC), 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 512) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline uint16_t local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// `count` consecutive ports that are free right now, above the kernel's ephemeral range so that no
// outgoing connection or port-0 bind of a parallel test lands on them.
inline uint16_t free_port_block(int count) {
  std::mt19937 random(static_cast<unsigned>(std::random_device{}()) ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> base_of(61000, 65535 - count);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto base = static_cast<uint16_t>(base_of(random));
    bool all_free = true;
    for (int i = 0; i < count && all_free; ++i) {
      const int fd = listen_loopback(static_cast<uint16_t>(base + i));
      all_free = fd >= 0;
      if (fd >= 0) ::close(fd);
    }
    if (all_free) return base;
  }
  throw std::runtime_error("no block of free ports");
}

// The default limit only stops a test that would hang: processes start and end as fast as the
// machine allows.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One accepted connection, handed to a server's script.
class Peer {
 public:
  Peer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // The request up to and including its blank line (or whatever came within a second).
  std::string read_request() {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && !stopping_) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      char chunk[512];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    return request;
  }
  // False once the client is gone or the server stops.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_) return false;
      pollfd pfd{fd_, POLLOUT, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  // Sleeps in small steps; false when the server stops meanwhile.
  bool pause(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping_) return false;
      std::this_thread::sleep_for(5ms);
    }
    return !stopping_;
  }
  void hold() {
    while (pause(50ms)) {
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

// A loopback server in the test process that runs `script` for each connection, one at a time,
// and closes the connection when the script returns. Requests are recorded.
class ScriptedServer {
 public:
  using Script = std::function<void(Peer&, const std::string& request)>;

  explicit ScriptedServer(Script script, uint16_t port = 0, bool inheritable = false)
      : script_(std::move(script)), fd_(listen_loopback(port, inheritable)) {
    if (fd_ < 0) throw std::runtime_error("cannot listen");
    port_ = local_port(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Reads the request, sends `answer`, closes.
  static Script answering(std::string answer) {
    return [answer](Peer& peer, const std::string&) { peer.send(answer); };
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Peer peer(connection, stopping_);
      const std::string request = peer.read_request();
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      script_(peer, request);
      ::close(connection);
    }
  }

  Script script_;
  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

inline std::string health_answer(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + std::string(body);
}

// One line from `fd`, waiting up to five seconds; whatever came when the time is up or the writer
// closed.
inline std::string read_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    line.append(chunk, static_cast<size_t>(got));
  }
  return line;
}

// The stand-in service executable copied to `path`; it plays the role its file name names.
inline fs::path install_standin(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(VASK_STANDIN_BINARY, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

// A stand-in daemon process, killed and reaped when the object goes.
class StandinProcess {
 public:
  // Listens on `port` with `plan` (the daemon's plan entry as JSON text) and returns once the
  // daemon printed its ready line, by when its signal handling is in place and it listens. Any
  // descriptor of ours without close-on-exec is inherited, which lets a test make it hold a socket
  // it did not open. The stand-in plays the role its argv[0] names, so a copy installed under
  // another name (a foreign program) still plays the daemon.
  StandinProcess(const fs::path& exe, uint16_t port, const std::string& plan = "{}")
      : StandinProcess(exe, exe, port, plan) {}
  StandinProcess(const fs::path& exe, const fs::path& argv0, uint16_t port, const std::string& plan = "{}") {
    const std::string port_var = "VASK_DAEMON_PORT=" + std::to_string(port);
    const std::string plan_var = "VASK_STANDIN_PLAN={\"vask-daemon\":" + plan + "}";
    const std::string exe_text = exe.string();
    const std::string argv0_text = argv0.string();
    char* argv[] = {const_cast<char*>(argv0_text.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(port_var.c_str()), const_cast<char*>(plan_var.c_str()), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, exe_text.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("posix_spawn failed");
    }
    const bool ready = read_line(out[0]).find("vask-daemon-ready") != std::string::npos;
    ::close(out[0]);
    if (!ready) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      throw std::runtime_error("the stand-in never became ready");
    }
  }
  ~StandinProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  // Still running (not ended, not a zombie).
  bool running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }
  // The wait status once the process ended, waiting up to `limit`.
  std::optional<int> ended_status(std::chrono::milliseconds limit = 60s) {
    wait_until([&] { return !running(); }, limit);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

inline bool accepting(uint16_t port) { return tcp_reachable("127.0.0.1", port); }

}  // namespace vask::port_testing
