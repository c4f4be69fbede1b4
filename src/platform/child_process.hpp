#pragma once
// Child processes of the executables installed beside the program: spawned with an explicit
// working folder and environment, their output delivered line by line, then one termination
// event with the exit code or signal. Events are read on a supervisor thread with its own main
// context, because the main loop may be blocked while services start. A child never outlives the
// program: it is killed when the program ends, however it ends.
#include <gio/gio.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "platform/line_splitter.hpp"

namespace platform {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  std::string line;  // output bytes without the line ending (may be invalid UTF-8), or the error
  std::optional<int> code;
  std::optional<int> signal;
  std::size_t cut_bytes = 0;  // bytes of an output line dropped past kMaxLineBytes
};

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::vector<std::string> env;  // "KEY=VALUE", the whole environment of the child
};

// Shared by whoever records it and by its watch until its end is reported; never copied, so the
// child is killed and watched through one handle.
class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
 public:
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  uint32_t pid() const { return pid_; }
  // SIGKILL to the child, unless it has already been reaped.
  void kill();
  bool ended() const;
  // Starts delivering events: `on_event` runs on the supervisor thread for each line (cut to
  // kMaxLineBytes) and once at the end (after both pipes are drained, or about a second after the
  // exit if something keeps them open). Until then output waits in the pipes, so the caller can
  // record the child first.
  void watch(std::function<void(const ChildEvent&)> on_event);

 private:
  friend std::expected<std::shared_ptr<ChildProcess>, std::string> spawn_child(const SpawnOptions&);
  friend struct ChildWatch;
  explicit ChildProcess(GObjectPtr<GSubprocess> process);
  const GObjectPtr<GSubprocess> process_;
  uint32_t pid_ = 0;
  bool watching_ = false;
};

// Forks on the supervisor thread, whichever thread asks: the kernel's parent-death signal follows
// the thread that forked, and only that thread lives as long as the program.
std::expected<std::shared_ptr<ChildProcess>, std::string> spawn_child(const SpawnOptions& options);

// Runs `fn` on the supervisor thread.
void post_supervisor(std::function<void()> fn);

}  // namespace platform
