#pragma once
// The one mutable record of the shell, shared by every hook, command and task, and the service
// status bookkeeping the supervisor reports through.
//
// Every field has a mutex of its own and no code holds two at once: take one, change one value,
// let go, then take the next. std::mutex cannot be poisoned, so a holder that throws leaves the
// value as it was and the next caller proceeds normally.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vask {

// A value behind its own lock.
template <class T>
class Locked {
 public:
  Locked() = default;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `f` with the value while the lock is held; `f` must not take another lock of the state.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// A running local service's child process; defined by the supervisor.
struct SidecarChild;
// The running update download and install; defined by the self-update commands.
struct UpdateTask;

struct DesktopUpdateDownloadState {
  std::shared_ptr<UpdateTask> task;
  std::optional<std::string> status;
};

struct ServiceRuntimeStatus {
  std::optional<uint64_t> updated_at;
  // "starting", "running", "skipped", "error" or "exited"; empty until the first report.
  std::string status;
  std::optional<std::string> last_message;
  std::optional<std::string> last_error;
  std::optional<uint32_t> pid;
  std::optional<int32_t> exit_code;
  std::optional<int32_t> signal;

  friend bool operator==(const ServiceRuntimeStatus&, const ServiceRuntimeStatus&) = default;
};

struct DesktopDiagnosticEvent {
  uint64_t timestamp = 0;
  std::string service;
  std::string level;
  std::string message;

  friend bool operator==(const DesktopDiagnosticEvent&, const DesktopDiagnosticEvent&) = default;
};

nlohmann::ordered_json to_json(const DesktopDiagnosticEvent& event);

// How many diagnostics entries are kept; older ones are dropped silently.
inline constexpr size_t kMaxRecentEvents = 80;

struct DesktopRuntimeState {
  Locked<std::optional<std::string>> environment;
  Locked<std::optional<std::string>> daemon_url;
  Locked<DesktopUpdateDownloadState> update_download;
  Locked<std::shared_ptr<SidecarChild>> account_child;
  Locked<std::shared_ptr<SidecarChild>> server_child;
  Locked<std::shared_ptr<SidecarChild>> engine_child;
  Locked<std::shared_ptr<SidecarChild>> daemon_child;
  Locked<ServiceRuntimeStatus> account_status;
  Locked<ServiceRuntimeStatus> server_status;
  Locked<ServiceRuntimeStatus> marketplace_status;
  Locked<ServiceRuntimeStatus> engine_status;
  Locked<std::vector<uint64_t>> engine_restarts;
  Locked<ServiceRuntimeStatus> daemon_status;
  Locked<std::deque<DesktopDiagnosticEvent>> recent_events;  // oldest first
  Locked<std::vector<uint64_t>> daemon_restarts;
  Locked<std::optional<uint32_t>> daemon_pid;
  Locked<std::optional<uint32_t>> engine_pid;
  Locked<std::optional<uint16_t>> daemon_port;
  Locked<std::optional<uint16_t>> engine_port;
  // Set on exit and before an update install, never cleared: no service loop restarts anything after.
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> daemon_start_in_flight{false};
};

// Service names, used as status keys, diagnostics sources and log prefixes.
inline constexpr std::string_view kAccountService = "vask-account";
inline constexpr std::string_view kServerService = "vask-server";
inline constexpr std::string_view kMarketplaceService = "vask-marketplace";
inline constexpr std::string_view kEngineService = "vask-engine";
inline constexpr std::string_view kDaemonService = "vask-daemon";
inline constexpr std::string_view kDesktopService = "vask-desktop";

// Diagnostics levels.
inline constexpr std::string_view kLevelInfo = "info";
inline constexpr std::string_view kLevelWarn = "warn";
inline constexpr std::string_view kLevelError = "error";

// The status record of one of the five services (exact name), or nullptr for any other name.
Locked<ServiceRuntimeStatus>* service_status_slot(DesktopRuntimeState& state, std::string_view name);

// Appends one entry stamped now, keeping the newest kMaxRecentEvents.
void push_diagnostic_event(DesktopRuntimeState& state, std::string_view service, std::string_view level,
                           std::string_view message);

void mark_service_starting(DesktopRuntimeState& state, std::string_view name);
void mark_service_running(DesktopRuntimeState& state, std::string_view name, uint32_t pid);
void mark_service_skipped(DesktopRuntimeState& state, std::string_view name, std::string_view reason);
void mark_service_error(DesktopRuntimeState& state, std::string_view name, std::string_view message);
// One output line of a service; `stream_level` is "info" for standard output, "error" for standard
// error. Bytes that are not UTF-8 are replaced before the line is stored.
void mark_service_output(DesktopRuntimeState& state, std::string_view name, std::string_view stream_level,
                         std::string_view line);
// A failed start-up step: marks the service as error with "{step} failed: {error}" and prints it.
void record_setup_error(DesktopRuntimeState& state, std::string_view service, std::string_view step,
                        std::string_view error);

// The level of one output line: markers in the line win over the stream it came from.
std::string_view classify_output_line(std::string_view stream_level, std::string_view line);

}  // namespace vask
