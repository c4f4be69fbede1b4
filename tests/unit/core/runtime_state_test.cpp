/*
 * Checks how reports about the services reach the shared DesktopRuntimeState. An output line is
 * first given a level from its markers or, failing those, its stream; that level picks the column
 * of the service's status record that takes the text, and a diagnostic event is added to a bounded
 * list. Names without a record of their own still add events. Tests that compare times hold a
 * FixedClock while they report, and the printers at the top make a mismatch readable.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/runtime_state.hpp"
#include "core_test_support.hpp"

namespace vask {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type and outside the unnamed one below. An unset column prints as null and an empty string as a
// pair of quotes, which keeps the two apart in a failure message.
void PrintTo(const ServiceRuntimeStatus& s, std::ostream* os) {
  auto opt = [](const auto& v) { return v ? ::testing::PrintToString(*v) : std::string("null"); };
  *os << "{updated_at=" << opt(s.updated_at) << " status=\"" << s.status << "\" last_message=" << opt(s.last_message)
      << " last_error=" << opt(s.last_error) << " pid=" << opt(s.pid) << " exit_code=" << opt(s.exit_code)
      << " signal=" << opt(s.signal) << "}";
}

// Prints the event as its JSON text, so a failed comparison shows all the fields that to_json
// writes.
void PrintTo(const DesktopDiagnosticEvent& e, std::ostream* os) { *os << to_json(e).dump(); }

namespace {

using testing::FixedClock;

struct ClassifierCase {
  std::string stream;
  std::string line;
  std::string_view expected;
};

// Each row pairs a stream with a line, often contradicting each other, to show which one decides.
// "INFO: warning suppressed" on the error stream gives warn: its warn marker beats both the
// leading INFO and the stream. At the start of a line a marker may run on into more letters, so
// "errors=0" counts as an error.
TEST(ClassifyOutputLine, MarkersInRuleOrderThenStream) {
  const std::vector<ClassifierCase> cases = {
      // The provider notice wins over every error marker.
      {"error", "ERROR: provider does not exist in model list", kLevelWarn},
      {"info", "error: disk full", kLevelError},
      {"info", "[Error] bind failed", kLevelError},
      {"info", "errors=0", kLevelError},
      {"info", "2024-05-01\tERROR\tboom", kLevelError},
      {"info", "request ended with Error status", kLevelError},
      {"info", "thread 'main' panicked at src/main.rs", kLevelError},
      {"info", "Fatal: cannot open db", kLevelError},
      // An error marker is tested before a leading warn marker, a warn marker before info.
      {"info", "WARN: fatal mistake upstream", kLevelError},
      {"error", "Warning: slow disk", kLevelWarn},
      {"error", "[warn] retrying", kLevelWarn},
      {"error", "ts\tWARN\tlow memory", kLevelWarn},
      {"error", "this is a WARNING", kLevelWarn},
      {"error", "INFO: warning suppressed", kLevelWarn},
      {"error", "info server started", kLevelInfo},
      {"error", "[INFO] ready", kLevelInfo},
      {"error", "ts\tINFO\tready", kLevelInfo},
      {"error", "request INFO done", kLevelInfo},
      {"error", "debug: x=1", kLevelInfo},
      {"error", "Trace id=7", kLevelInfo},
      // Without a marker the stream decides.
      {"error", "plain text", kLevelError},
      {"warn", "plain text", kLevelWarn},
      {"info", "plain text", kLevelInfo},
      {"stdout", "plain text", kLevelInfo},
      {"error", "", kLevelError},
      {"info", "", kLevelInfo},
      // Markers must stand as words: "ERROR" inside a word is no marker.
      {"info", "no_ERROR_here", kLevelInfo},
      // Leading white space in the Unicode sense is skipped before the prefix tests.
      {"info", "  \t error: indented", kLevelError},
      {"info", "\u3000\u00a0error: wide spaces", kLevelError},
      {"info", "\u0085\u000bwarn: next line", kLevelWarn},
      // A zero-width space is not white space, so the prefix no longer matches.
      {"error", "\u200binfo hidden", kLevelError},
      // Only ASCII letters are upper-cased: dotless i does not become "INFO".
      {"error", "\u0131nfo: ready", kLevelError},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_output_line(c.stream, c.line), c.expected)
        << "stream=" << c.stream << " line=\"" << c.line << "\"";
}

// One report applied to a used record: the whole record expected afterwards, and the event it
// should leave behind.
struct StatusCase {
  std::string what;
  std::function<void(DesktopRuntimeState&)> report;
  ServiceRuntimeStatus expected;
  // Unset means the report must add no event at all.
  std::optional<DesktopDiagnosticEvent> entry;
};

// Differs from the updated_at of 1 in used_record(), so a report that forgets to stamp the record
// fails.
constexpr uint64_t kNow = 5000;

// A record that has been through a run and an exit, so every column has something to lose.
ServiceRuntimeStatus used_record() {
  return {.updated_at = 1,
          .status = "exited",
          .last_message = "old message",
          .last_error = "old error",
          .pid = 7,
          .exit_code = 1,
          .signal = 9};
}

// Builds an expected record from the used one: the new time first, then the edits in f. A case
// therefore names just the columns its report may touch, and an empty f expects nothing but the
// new stamp.
ServiceRuntimeStatus changed(std::function<void(ServiceRuntimeStatus&)> f) {
  auto s = used_record();
  s.updated_at = kNow;
  f(s);
  return s;
}

// Whole records are compared, so a column changed by mistake fails as surely as one left
// unchanged.
TEST(ServiceStatus, EachReportChangesItsColumnsOnly) {
  const std::string engine(kEngineService);
  // For output lines the level picks the column: error goes to last_error, info and warn go to
  // last_message, and status stays "exited". An empty line adds no event, yet on the error stream
  // it still replaces last_error with an empty string.
  const std::vector<StatusCase> cases = {
      {"starting", [&](auto& st) { mark_service_starting(st, engine); }, changed([](auto& s) {
         // A new start drops the error and exit facts of the previous run, while pid 7 and the old
         // message stay.
         s.status = "starting";
         s.last_error.reset();
         s.exit_code.reset();
         s.signal.reset();
       }),
       DesktopDiagnosticEvent{kNow, engine, "info", "starting"}},
      {"running", [&](auto& st) { mark_service_running(st, engine, 42); }, changed([](auto& s) {
         // The exit code 1 and signal 9 are left alone here; clearing them belongs to the starting
         // report.
         s.status = "running";
         s.last_error.reset();
         s.pid = 42;
       }),
       DesktopDiagnosticEvent{kNow, engine, "info", "running pid=42"}},
      {"skipped", [&](auto& st) { mark_service_skipped(st, engine, "no config"); }, changed([](auto& s) {
         // The reason for skipping is stored as a message, not as an error, and the old error is
         // removed.
         s.status = "skipped";
         s.last_message = "no config";
         s.last_error.reset();
       }),
       DesktopDiagnosticEvent{kNow, engine, "info", "no config"}},
      {"error", [&](auto& st) { mark_service_error(st, engine, "spawn failed"); }, changed([](auto& s) {
         s.status = "error";
         s.last_error = "spawn failed";
       }),
       DesktopDiagnosticEvent{kNow, engine, "error", "spawn failed"}},
      {"stdout info line", [&](auto& st) { mark_service_output(st, engine, "info", "listening on 5231"); },
       changed([](auto& s) { s.last_message = "listening on 5231"; }),
       DesktopDiagnosticEvent{kNow, engine, "info", "listening on 5231"}},
      {"stdout error line kept as received",
       [&](auto& st) { mark_service_output(st, engine, "info", "  error: bad config"); },
       changed([](auto& s) { s.last_error = "  error: bad config"; }),
       DesktopDiagnosticEvent{kNow, engine, "error", "  error: bad config"}},
      {"stderr warn line goes to the message",
       [&](auto& st) { mark_service_output(st, engine, "error", "Warning: provider does not exist in model list"); },
       changed([](auto& s) { s.last_message = "Warning: provider does not exist in model list"; }),
       DesktopDiagnosticEvent{kNow, engine, "warn", "Warning: provider does not exist in model list"}},
      {"empty stderr line sets an empty error", [&](auto& st) { mark_service_output(st, engine, "error", ""); },
       changed([](auto& s) { s.last_error = ""; }), std::nullopt},
      {"empty stdout line only stamps", [&](auto& st) { mark_service_output(st, engine, "info", ""); },
       changed([](auto&) {}), std::nullopt},
      {"invalid UTF-8 is replaced before storing",
       [&](auto& st) { mark_service_output(st, engine, "info", "bad \xff byte"); },
       changed([](auto& s) { s.last_message = "bad \uFFFD byte"; }),
       DesktopDiagnosticEvent{kNow, engine, "info", "bad \uFFFD byte"}},
  };
  // Has to exist before the first report, since both updated_at and the event's timestamp are
  // compared with kNow exactly.
  FixedClock clock(kNow);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state for each case, so the event list can hold nothing but what this report added.
    DesktopRuntimeState state;
    state.engine_status.set(used_record());
    c.report(state);
    EXPECT_EQ(state.engine_status.get(), c.expected);
    const auto events = state.recent_events.get();
    if (c.entry) {
      // Must be an ASSERT: calling front() on an empty list would be undefined.
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events.front(), *c.entry);
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

// Running changes the pid from 7 to 11 but keeps exit code 1 and signal 9; the following start
// clears those two and keeps pid 11.
TEST(ServiceStatus, RunningAfterExitKeepsExitFactsStartingClearsThem) {
  DesktopRuntimeState state;
  state.daemon_status.set(used_record());
  mark_service_running(state, kDaemonService, 11);
  EXPECT_EQ(state.daemon_status.get().exit_code, 1);
  EXPECT_EQ(state.daemon_status.get().signal, 9);
  mark_service_starting(state, kDaemonService);
  EXPECT_EQ(state.daemon_status.get().exit_code, std::nullopt);
  EXPECT_EQ(state.daemon_status.get().signal, std::nullopt);
  EXPECT_EQ(state.daemon_status.get().pid, 11u);
}

TEST(ServiceStatus, EachNameSelectsItsOwnRecord) {
  // Pointers to members let one table name the record in whichever state object the loop creates.
  const std::vector<std::pair<std::string_view, Locked<ServiceRuntimeStatus> DesktopRuntimeState::*>> slots = {
      {kAccountService, &DesktopRuntimeState::account_status},
      {kServerService, &DesktopRuntimeState::server_status},
      {kMarketplaceService, &DesktopRuntimeState::marketplace_status},
      {kEngineService, &DesktopRuntimeState::engine_status},
      {kDaemonService, &DesktopRuntimeState::daemon_status},
  };
  for (const auto& [name, member] : slots) {
    SCOPED_TRACE(std::string(name));
    DesktopRuntimeState state;
    // Compares addresses: the slot must be the member inside this very state, not a copy.
    EXPECT_EQ(service_status_slot(state, name), &(state.*member));
    mark_service_skipped(state, name, "off");
    // The other four records must still have the empty status they were created with.
    for (const auto& [other, other_member] : slots)
      EXPECT_EQ((state.*other_member).get().status, other == name ? "skipped" : "");
  }
}

// Names match exactly: other case, a trailing space or a shorter name finds no slot. The three
// reports then leave all five records at their defaults but still add three events under the name
// as given.
TEST(ServiceStatus, OtherNamesOnlyAddEntries) {
  for (std::string_view name : {"vask-desktop", "VASK-ENGINE", "vask-engine ", "", "vask"}) {
    SCOPED_TRACE(std::string(name));
    DesktopRuntimeState state;
    EXPECT_EQ(service_status_slot(state, name), nullptr);
    mark_service_starting(state, name);
    mark_service_error(state, name, "boom");
    mark_service_output(state, name, "error", "line");
    for (auto* slot : {&state.account_status, &state.server_status, &state.marketplace_status, &state.engine_status,
                       &state.daemon_status})
      EXPECT_EQ(slot->get(), ServiceRuntimeStatus{});
    const auto events = state.recent_events.get();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].service, name);
    EXPECT_EQ(events[2].message, "line");
  }
}

// Step and reason are joined as "step failed: reason". The same text becomes last_error and the
// event's message, and is printed to stderr after the service name.
TEST(ServiceStatus, SetupErrorMarksTheServiceAndPrints) {
  FixedClock clock(kNow);
  DesktopRuntimeState state;
  ::testing::internal::CaptureStderr();
  record_setup_error(state, kDaemonService, "prepare runtime dir", "Permission denied");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[vask-desktop] vask-daemon prepare runtime dir failed: Permission denied\n");
  EXPECT_EQ(state.daemon_status.get().status, "error");
  EXPECT_EQ(state.daemon_status.get().last_error, "prepare runtime dir failed: Permission denied");
  // The outer parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(state.recent_events.get().back(),
            (DesktopDiagnosticEvent{kNow, "vask-daemon", "error", "prepare runtime dir failed: Permission denied"}));
}

// Of 200 events, m0 to m119 are dropped and m120 to m199 remain, oldest first.
TEST(DiagnosticEvents, KeepTheNewestEightyInPushOrder) {
  FixedClock clock(0);
  DesktopRuntimeState state;
  for (int i = 0; i < 200; ++i) {
    // Gives each event its own time, so a timestamp that drifts away from its message is noticed.
    clock.set(1000 + i);
    push_diagnostic_event(state, "vask-desktop", "info", "m" + std::to_string(i));
  }
  const auto events = state.recent_events.get();
  ASSERT_EQ(events.size(), kMaxRecentEvents);
  for (size_t k = 0; k < events.size(); ++k) {
    // 120 is 200 pushed less 80 kept, so it has to change along with kMaxRecentEvents or the loop
    // count.
    EXPECT_EQ(events[k].message, "m" + std::to_string(120 + k));
    EXPECT_EQ(events[k].timestamp, 1120 + k);
  }
}

// Compares the dumped text rather than parsed values, since only the text shows the order of the
// keys and the escaping of quotes.
TEST(DiagnosticEvents, JsonKeysInOrder) {
  const DesktopDiagnosticEvent event{1700000000123, "vask-engine", "warn", "slow \"disk\""};
  EXPECT_EQ(to_json(event).dump(),
            R"({"timestamp":1700000000123,"service":"vask-engine","level":"warn","message":"slow \"disk\""})");
}

}  // namespace
}  // namespace vask
