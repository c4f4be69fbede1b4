/*
 * Records what happens to the services: each report changes the service's status record and, as a
 * rule, adds an entry to one bounded event list shared by all services. The record's lock is
 * released before the list's lock is taken, so a reader may briefly see a new status without its
 * event. Output lines take the same path after being given a level, which decides whether they
 * count as the last error or the last message. A name without a record still gets its event.
 */
#include "core/runtime_state.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <initializer_list>

#include "core/text.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"

namespace vask {

nlohmann::ordered_json to_json(const DesktopDiagnosticEvent& event) {
  nlohmann::ordered_json out;
  out["timestamp"] = event.timestamp;
  out["service"] = event.service;
  out["level"] = event.level;
  out["message"] = event.message;
  return out;
}

// The pointer leads into the state itself, so it must not outlive it. The desktop shell's own name
// has no record and gives nullptr, which callers have to handle.
Locked<ServiceRuntimeStatus>* service_status_slot(DesktopRuntimeState& state, std::string_view name) {
  if (name == kAccountService) return &state.account_status;
  if (name == kServerService) return &state.server_status;
  if (name == kMarketplaceService) return &state.marketplace_status;
  if (name == kEngineService) return &state.engine_status;
  if (name == kDaemonService) return &state.daemon_status;
  return nullptr;
}

void push_diagnostic_event(DesktopRuntimeState& state, std::string_view service, std::string_view level,
                           std::string_view message) {
  // Built before the lock is taken, so the clock read and the string copies do not hold up other
  // users of the list.
  DesktopDiagnosticEvent event{platform::now_ms(), std::string(service), std::string(level), std::string(message)};
  state.recent_events.with([&](std::deque<DesktopDiagnosticEvent>& events) {
    events.push_back(std::move(event));
    while (events.size() > kMaxRecentEvents) events.pop_front();
  });
}

namespace {

// Applies `change` to the service's record (if the name has one) and stamps it; the record's lock
// is released before the caller adds its diagnostics entry.
template <class F>
void update_status(DesktopRuntimeState& state, std::string_view name, F&& change) {
  if (auto* slot = service_status_slot(state, name)) {
    slot->with([&](ServiceRuntimeStatus& status) {
      // The change and the time stamp share one lock, so no reader sees a new status with the old
      // time.
      change(status);
      status.updated_at = platform::now_ms();
    });
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts)
    if (contains(text, part)) return true;
  return false;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto prefix : prefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

}  // namespace

std::string_view classify_output_line(std::string_view stream_level, std::string_view line) {
  // Leading white space is dropped and letters are raised, so "  error: x" matches the same marker
  // as "ERROR: x". The returned level refers to a constant, not to this local copy.
  const std::string u = ascii_upper(trim_start(line));
  // A provider missing from the model list is routine noise of the engine, not a failure.
  if (contains(u, "PROVIDER DOES NOT EXIST IN MODEL LIST")) return kLevelWarn;
  // The order of these tests ranks the levels, with error ahead of warn and warn ahead of info.
  // "INFO worker panic" therefore counts as an error although it starts with INFO.
  if (starts_with_any(u, {"ERROR", "[ERROR]"})) return kLevelError;
  if (contains_any(u, {"\tERROR\t", " ERROR ", "PANIC", "FATAL"})) return kLevelError;
  if (starts_with_any(u, {"WARN", "[WARN]"})) return kLevelWarn;
  if (contains_any(u, {"\tWARN\t", " WARN ", "WARNING"})) return kLevelWarn;
  if (starts_with_any(u, {"INFO", "[INFO]"})) return kLevelInfo;
  if (contains_any(u, {"\tINFO\t", " INFO "})) return kLevelInfo;
  // Has to come before the stream level is used, otherwise debug output written to standard error
  // would be reported as an error.
  if (starts_with_any(u, {"DEBUG", "TRACE"})) return kLevelInfo;
  if (stream_level == kLevelError) return kLevelError;
  if (stream_level == kLevelWarn) return kLevelWarn;
  return kLevelInfo;
}

void mark_service_starting(DesktopRuntimeState& state, std::string_view name) {
  // Clears the traces of the previous run, but the last message and the pid stay until something
  // replaces them.
  update_status(state, name, [](ServiceRuntimeStatus& s) {
    s.status = "starting";
    s.last_error.reset();
    s.exit_code.reset();
    s.signal.reset();
  });
  push_diagnostic_event(state, name, kLevelInfo, "starting");
}

void mark_service_running(DesktopRuntimeState& state, std::string_view name, uint32_t pid) {
  update_status(state, name, [&](ServiceRuntimeStatus& s) {
    s.status = "running";
    s.last_error.reset();
    s.pid = pid;
  });
  push_diagnostic_event(state, name, kLevelInfo, fmt::format("running pid={}", pid));
}

void mark_service_skipped(DesktopRuntimeState& state, std::string_view name, std::string_view reason) {
  // The reason is kept as a message, not as an error, because a skipped service has not failed.
  update_status(state, name, [&](ServiceRuntimeStatus& s) {
    s.status = "skipped";
    s.last_message = std::string(reason);
    s.last_error.reset();
  });
  push_diagnostic_event(state, name, kLevelInfo, reason);
}

void mark_service_error(DesktopRuntimeState& state, std::string_view name, std::string_view message) {
  update_status(state, name, [&](ServiceRuntimeStatus& s) {
    s.status = "error";
    s.last_error = std::string(message);
  });
  push_diagnostic_event(state, name, kLevelError, message);
}

void mark_service_output(DesktopRuntimeState& state, std::string_view name, std::string_view stream_level,
                         std::string_view raw_line) {
  // Cleaned first, so that the classification, the record and the event all work on the same text.
  const std::string line = platform::lossy_utf8(raw_line);
  const std::string_view level = classify_output_line(stream_level, line);
  // Output never changes the status word: a service that prints an error line stays "running". The
  // update time moves even for an empty line.
  update_status(state, name, [&](ServiceRuntimeStatus& s) {
    if (level == kLevelError)
      s.last_error = line;
    else if (!line.empty())
      s.last_message = line;
  });
  if (!line.empty()) push_diagnostic_event(state, name, level, line);
}

void record_setup_error(DesktopRuntimeState& state, std::string_view service, std::string_view step,
                        std::string_view error) {
  const std::string message = fmt::format("{} failed: {}", step, error);
  mark_service_error(state, service, message);
  // Also printed, so the failure can be seen without opening the diagnostics.
  fmt::print(stderr, "[vask-desktop] {} {}\n", service, message);
}

}  // namespace vask
