// A stand-in for the local services the shell supervises. One executable plays vask-daemon,
// vask-engine, vask-account, vask-server or the vask CLI, chosen by its own file name, so the
// shell can spawn it exactly as it spawns the real ones and /proc/<pid>/exe points at it.
//
// Environment:
//   VASK_STANDIN_RECORD_DIR  when set, <dir>/<role>-<pid>.json is written at start:
//                            {"role","pid","exe","cwd","args","env"} (args without argv[0]).
//   VASK_STANDIN_PLAN        JSON object keyed by role; a role without an entry behaves normally.
//   VASK_STANDIN_PLAN_FILE   a file holding the same object, read at every start and taking
//                            precedence, so a test can change the plan between respawns.
// The daemon also holds the interface's event stream (GET /ext/events) open with one heartbeat.
// Plan keys (all optional): startDelayMs, noListen, exitAfterMs, exitCode, hang, hangAfterMs, ignoreTerm,
// stdout, stderr, healthStatus, healthBody, readyUrl, noReadyLine, port, floodBytes, afterFlood.
// With floodBytes, SIGUSR1 makes the service write that many bytes without a newline to standard
// output, then a newline and the afterFlood lines (the handler is in place once the record is
// written or the stdout lines are printed).
//
// Plain POSIX and a single poll loop on purpose: it must start fast and never depend on the
// libraries of the program it stands in for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Runs one process as a small HTTP service or a version-printing command, with its behaviour
// scripted by a JSON plan. main picks the role from argv[0], reads the plan, sets up signals,
// writes any record and prints the scripted lines; a service role then enters the loop. Each round
// handles a requested flood, the exit deadline and the start of listening, in that order, then
// sleeps in Server::poll_once until activity or the next deadline. The flood handler only sets a
// flag for that loop, and wait_mask must be saved before SIGUSR1 is blocked.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestBytes = 64 * 1024;
constexpr std::size_t kMaxHeldConnections = 256;

// The defaults describe a healthy service. An empty optional means the key was absent, which
// differs from zero: exit_after_ms of 0 exits at once, while an empty one sets no exit time.
struct Plan {
  long start_delay_ms = 0;
  bool no_listen = false;
  std::optional<long> exit_after_ms;
  int exit_code = 0;
  bool hang = false;
  std::optional<long> hang_after_ms;  // answer normally until then, then hang
  bool ignore_term = false;
  std::vector<std::string> stdout_lines;
  std::vector<std::string> stderr_lines;
  int health_status = 200;
  std::optional<std::string> health_body;
  std::optional<std::string> ready_url;
  bool no_ready_line = false;
  std::optional<int> port;
  std::optional<long> flood_bytes;
  std::vector<std::string> after_flood;
};

// Reports on standard error and ends the process. Configuration and record errors keep the default
// status 2, while listen_on passes 1 for address failures, so the status tells the two apart.
[[noreturn]] void fail(const std::string& role, const std::string& message, int code = 2) {
  std::cerr << "[standin " << role << "] " << message << std::endl;
  std::exit(code);
}

// Only async-signal-safe calls are allowed here, hence _exit rather than exit. Standard output is
// not flushed on this path, so the printing code has to flush after each batch.
void on_term(int) { _exit(0); }

// A flag rather than a count: several signals that arrive before the loop looks produce one flood.
volatile sig_atomic_t flood_requested = 0;
void on_flood(int) { flood_requested = 1; }
// The signal mask while the loop waits: SIGUSR1 is blocked everywhere else, so a request cannot
// slip in between the loop's check and its wait.
sigset_t wait_mask;

// Needs flood_bytes to be set, which holds because main installs on_flood only in that case.
// Output goes in blocks of 64 KiB: 150000 bytes are written as 65536, 65536 and 18928.
void flood(const Plan& plan) {
  const std::string block(64 * 1024, 'x');
  for (long left = *plan.flood_bytes; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<long>(left, static_cast<long>(block.size())));
    std::fwrite(block.data(), 1, n, stdout);
    left -= static_cast<long>(n);
  }
  std::fputc('\n', stdout);
  for (const auto& line : plan.after_flood) std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::optional<std::string> env(const char* key) {
  const char* value = std::getenv(key);
  if (!value) return std::nullopt;
  return std::string(value);
}

void write_record(const std::string& role, int argc, char** argv, const std::string& dir) {
  nlohmann::ordered_json record;
  record["role"] = role;
  record["pid"] = static_cast<long>(getpid());
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  record["exe"] = ec ? "" : exe.string();
  const fs::path cwd = fs::current_path(ec);
  record["cwd"] = ec ? "" : cwd.string();
  record["args"] = json::array();
  for (int i = 1; i < argc; ++i) record["args"].push_back(argv[i]);
  nlohmann::ordered_json vars = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so sorting the pairs first gives the record a stable order
  // whatever the environment's was. Only the first equals sign splits an entry: A=b=c becomes A
  // with b=c.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  std::sort(pairs.begin(), pairs.end());
  for (auto& [k, v] : pairs) vars[k] = v;
  record["env"] = std::move(vars);

  // Readers poll for the file; the rename makes sure they never see half of it.
  const fs::path final_path = fs::path(dir) / (role + "-" + std::to_string(getpid()) + ".json");
  const fs::path temp_path = fs::path(dir) / ("." + role + "-" + std::to_string(getpid()) + ".json.tmp");
  {
    std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
    if (!out) fail(role, "cannot write record " + temp_path.string());
    // Arguments and variables may hold bytes that are not UTF-8, on which dump would throw by
    // default; replace writes U+FFFD instead.
    out << record.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    out.flush();
    if (!out) fail(role, "cannot write record " + temp_path.string());
  }
  fs::rename(temp_path, final_path, ec);
  if (ec) fail(role, "cannot rename record to " + final_path.string() + ": " + ec.message());
}

// Nothing is returned when neither variable is set. A plan file that cannot be read ends the
// process; the inline plan is not tried instead.
std::optional<json> read_plan_document(const std::string& role) {
  std::string text;
  if (auto file = env("VASK_STANDIN_PLAN_FILE")) {
    std::ifstream in(*file, std::ios::binary);
    if (!in) fail(role, "cannot read VASK_STANDIN_PLAN_FILE " + *file);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  } else if (auto inline_plan = env("VASK_STANDIN_PLAN")) {
    text = *inline_plan;
  } else {
    return std::nullopt;
  }
  // With exceptions turned off, malformed text yields a discarded value, which the next check
  // handles together with valid JSON that is not an object.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) fail(role, "the plan is not a JSON object");
  return doc;
}

Plan read_plan(const std::string& role) {
  Plan plan;
  const auto doc = read_plan_document(role);
  if (!doc || !doc->contains(role)) return plan;
  const json& entry = doc->at(role);
  if (!entry.is_object()) fail(role, "the plan entry is not an object");

  auto integer = [&](const char* key, long low, long high) -> std::optional<long> {
    if (!entry.contains(key)) return std::nullopt;
    const json& v = entry.at(key);
    if (!v.is_number_integer() || v.get<long>() < low || v.get<long>() > high)
      fail(role, std::string("plan key ") + key + " must be an integer in range");
    return v.get<long>();
  };
  auto flag = [&](const char* key) {
    if (!entry.contains(key)) return false;
    if (!entry.at(key).is_boolean()) fail(role, std::string("plan key ") + key + " must be a boolean");
    return entry.at(key).get<bool>();
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!entry.contains(key)) return std::nullopt;
    if (!entry.at(key).is_string()) fail(role, std::string("plan key ") + key + " must be a string");
    return entry.at(key).get<std::string>();
  };
  auto lines = [&](const char* key) {
    std::vector<std::string> out;
    if (!entry.contains(key)) return out;
    const json& v = entry.at(key);
    if (!v.is_array()) fail(role, std::string("plan key ") + key + " must be an array of strings");
    for (const json& line : v) {
      if (!line.is_string()) fail(role, std::string("plan key ") + key + " must be an array of strings");
      out.push_back(line.get<std::string>());
    }
    return out;
  };

  static const char* const known[] = {"startDelayMs", "noListen",     "exitAfterMs", "exitCode",
                                      "hang",         "hangAfterMs",  "ignoreTerm",  "stdout",
                                      "stderr",       "healthStatus", "healthBody",  "readyUrl",
                                      "noReadyLine",  "port",         "floodBytes",  "afterFlood"};
  // A misspelt key ends the process rather than being ignored, so a key read below must also be
  // listed in known.
  for (const auto& [key, value] : entry.items())
    if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return key == k; }) == std::end(known))
      fail(role, "unknown plan key " + key);

  plan.start_delay_ms = integer("startDelayMs", 0, 3'600'000).value_or(0);
  plan.no_listen = flag("noListen");
  plan.exit_after_ms = integer("exitAfterMs", 0, 3'600'000);
  // With only exitCode 3 the deadline becomes 0 ms and the loop returns 3 before it listens; with
  // exitAfterMs 500 as well, the service runs until 500 ms after start and then returns 3.
  if (auto code = integer("exitCode", 0, 255)) {
    plan.exit_code = static_cast<int>(*code);
    // An exit code alone means: exit right after start.
    if (!plan.exit_after_ms) plan.exit_after_ms = 0;
  }
  plan.hang = flag("hang");
  plan.hang_after_ms = integer("hangAfterMs", 0, 3'600'000);
  plan.ignore_term = flag("ignoreTerm");
  plan.stdout_lines = lines("stdout");
  plan.stderr_lines = lines("stderr");
  plan.health_status = static_cast<int>(integer("healthStatus", 100, 599).value_or(200));
  plan.health_body = text("healthBody");
  plan.ready_url = text("readyUrl");
  plan.no_ready_line = flag("noReadyLine");
  if (auto port = integer("port", 0, 65535)) plan.port = static_cast<int>(*port);
  plan.flood_bytes = integer("floodBytes", 0, 4'000'000'000);
  plan.after_flood = lines("afterFlood");
  return plan;
}

int default_port(const std::string& role) {
  // An unset variable means the fallback; a set one must be a whole port number. Empty text, 80x
  // and 70000 end the process, while 0 is accepted and lets the kernel choose.
  auto from_env = [&](const char* key, int fallback) {
    const auto value = env(key);
    if (!value) return fallback;
    char* end = nullptr;
    errno = 0;
    const long port = std::strtol(value->c_str(), &end, 10);
    if (value->empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535)
      fail(role, std::string(key) + " is not a port: " + *value);
    return static_cast<int>(port);
  };
  if (role == "vask-daemon") return from_env("VASK_DAEMON_PORT", 23478);
  if (role == "vask-engine") return from_env("VASK_ENGINE_PORT", 5231);
  if (role == "vask-account") return 18080;
  return 8910;  // vask-server
}

// Tries the resolved addresses in order, IPv4 or IPv6, and returns the first that binds and
// listens. The socket is non-blocking because accept_all calls accept4 until nothing is left,
// which would otherwise block the loop.
int listen_on(const std::string& role, const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    fail(role, "cannot resolve " + host + ": " + gai_strerror(rc), 1);
  int fd = -1;
  std::string last_error;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 64) == 0) break;
    last_error = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) fail(role, "cannot listen on " + host + ":" + service + ": " + last_error, 1);
  return fd;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// send may take only part of the data, so the loop continues from the first unsent byte.
// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // peer gone or the send time-out hit: nothing more to do
    sent += static_cast<std::size_t>(n);
  }
}

std::string response(int status, const std::string& body) {
  // The type follows the body: a healthBody that parses as JSON, even a bare 200, is sent as
  // application/json, and a word such as down as plain text.
  const bool is_json = !json::parse(body, nullptr, false).is_discarded();
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  out += std::string("Content-Type: ") + (is_json ? "application/json" : "text/plain; charset=utf-8") + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

struct Connection {
  int fd;
  std::string buffer;
  bool streaming = false;  // an open event stream: further input is ignored until the peer leaves
};

class Server {
 public:
  Server(std::string role, const Plan& plan) : role_(std::move(role)), plan_(plan) {}

  void start(int listen_fd) { listen_fd_ = listen_fd; }

  // One round of the loop: waits at most `timeout_ms` for activity.
  void poll_once(int timeout_ms) {
    std::vector<pollfd> fds;
    if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
    for (const auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
    // ppoll swaps in wait_mask and starts waiting as one atomic step. A SIGUSR1 that arrived
    // earlier is delivered here and ends the wait, and main's next round does the flood.
    const int n = ppoll(fds.data(), fds.size(), timeout_ms < 0 ? nullptr : &limit, &wait_mask);
    if (n <= 0) return;  // time-out or EINTR: the caller re-checks its deadlines
    std::size_t i = 0;
    if (listen_fd_ >= 0) {
      if (fds[0].revents & POLLIN) accept_all();
      i = 1;
    }
    std::vector<int> finished;
    for (; i < fds.size(); ++i)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        if (read_from(fds[i].fd)) finished.push_back(fds[i].fd);
    for (int fd : finished) drop(fd);
  }

 private:
  void accept_all() {
    for (;;) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      // Hanging and streaming connections stay open, so the oldest makes room once 256 are held.
      if (connections_.size() >= kMaxHeldConnections) drop(connections_.front().fd);
      connections_.push_back({fd, {}});
    }
  }

  // True when the connection is done and must be closed.
  bool read_from(int fd) {
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.fd == fd; });
    // accept_all may have evicted this connection after the descriptor list was built.
    if (it == connections_.end()) return false;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) return errno != EAGAIN && errno != EINTR;
    if (n == 0) return true;
    // Comes after the check for a closed peer, so a hung or streaming connection is still released
    // when the other side leaves.
    if (hanging() || it->streaming) return false;  // read and forget
    it->buffer.append(chunk, static_cast<std::size_t>(n));
    if (it->buffer.find("\r\n\r\n") == std::string::npos) {
      if (it->buffer.size() > kMaxRequestBytes) {
        answer(fd, 400, R"({"ok":false,"error":"request too large"})");
        return true;
      }
      return false;
    }
    const std::string line = it->buffer.substr(0, it->buffer.find("\r\n"));
    std::istringstream parts(line);
    std::string method, target;
    parts >> method >> target;
    const std::string path = target.substr(0, target.find('?'));
    if (method == "GET" && path == "/health") {
      const std::string body =
          plan_.health_body.value_or(nlohmann::ordered_json{{"ok", true}, {"service", role_}}.dump());
      answer(fd, plan_.health_status, body);
    } else if (method == "GET" && path == "/ext/events" && role_ == "vask-daemon") {
      // The interface keeps the daemon's event stream open; an idle stream with one heartbeat is
      // enough for it to count the daemon as reachable.
      open_stream(fd, origin_of(it->buffer));
      it->streaming = true;
      return false;
    } else {
      answer(fd, 404, R"({"ok":false,"error":"not found"})");
    }
    return true;
  }

  void answer(int fd, int status, const std::string& body) {
    // Blocking write with a bound, so a peer that stops reading cannot stall the loop for long.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    send_all(fd, response(status, body));
    shutdown(fd, SHUT_WR);
  }

  // Header names ignore case, and 7 is the length of the prefix with its colon, so a line "Origin:
  // null" gives null. Without the header the result is a star, which allows any origin.
  static std::string origin_of(const std::string& request) {
    std::istringstream lines(request);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 7 && strncasecmp(line.c_str(), "origin:", 7) == 0) {
        auto value = line.substr(7);
        value.erase(0, value.find_first_not_of(' '));
        return value;
      }
    }
    return "*";
  }

  // Sends the head without a length and does not shut down the socket, so the response stays open.
  // The origin is echoed because a browser hands a cross-origin stream to the page only if this
  // header allows it. The blank line after the data line ends the event.
  void open_stream(int fd, const std::string& origin) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    send_all(fd,
             "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
             "Access-Control-Allow-Origin: " +
                 origin + "\r\n\r\ndata: {\"type\":\"ext.heartbeat\"}\n\n");
  }

  // Evaluated at each read, so a connection opened before hang_after_ms also goes quiet once the
  // time has passed. The time counts from the construction of the server, not from a request.
  bool hanging() const {
    return plan_.hang ||
           (plan_.hang_after_ms && Clock::now() >= started_ + std::chrono::milliseconds(*plan_.hang_after_ms));
  }

  void drop(int fd) {
    close(fd);
    std::erase_if(connections_, [&](const Connection& c) { return c.fd == fd; });
  }

  std::string role_;
  // Kept by reference, so the plan must outlive the server; main declares it first.
  const Plan& plan_;
  Clock::time_point started_ = Clock::now();
  int listen_fd_ = -1;
  std::deque<Connection> connections_;
};

void print_lines(const std::vector<std::string>& lines, FILE* stream) {
  for (const auto& line : lines) std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  const std::string role = argc > 0 ? fs::path(argv[0]).filename().string() : "";
  const bool is_service =
      role == "vask-daemon" || role == "vask-engine" || role == "vask-account" || role == "vask-server";
  if (!is_service && role != "vask")
    fail(role, "unknown role; install this file as vask-daemon, vask-engine, vask-account, vask-server or vask");

  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGTERM, on_term);
  const Plan plan = read_plan(role);
  if (plan.ignore_term) ::signal(SIGTERM, SIG_IGN);
  // A null new mask only reads the current one. It is saved before SIGUSR1 is blocked, so the
  // signal can be delivered during ppoll.
  sigprocmask(SIG_SETMASK, nullptr, &wait_mask);
  // Without floodBytes SIGUSR1 keeps its earlier disposition, which by default ends the process.
  // Handler and block are in place before the record and the stdout lines appear, so a signal sent
  // on seeing either stays pending until the loop waits.
  if (plan.flood_bytes) {
    ::signal(SIGUSR1, on_flood);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
  }

  if (auto dir = env("VASK_STANDIN_RECORD_DIR"); dir && !dir->empty()) write_record(role, argc, argv, *dir);

  print_lines(plan.stdout_lines, stdout);
  print_lines(plan.stderr_lines, stderr);

  // The command role ends here: its exit code applies at once, and the delays, port and health
  // settings play no part.
  if (role == "vask") {
    std::printf("vask 0.0.0-standin\n");
    std::fflush(stdout);
    return plan.exit_code;
  }

  const int port = plan.port.value_or(default_port(role));
  const std::string host = role == "vask-engine" ? env("VASK_ENGINE_HOST").value_or("127.0.0.1") : "127.0.0.1";
  if (host.empty()) fail(role, "VASK_ENGINE_HOST is empty");

  // Deadlines count from process start, so time spent on the plan and the record is included in
  // them.
  auto at = [&](long ms) { return started + std::chrono::milliseconds(ms); };
  const auto listen_at = at(plan.start_delay_ms);
  const auto never = Clock::time_point::max();
  const auto exit_at = plan.exit_after_ms ? at(*plan.exit_after_ms) : never;

  Server server(role, plan);
  bool started_listening = false;
  for (;;) {
    if (flood_requested) {
      flood_requested = 0;
      flood(plan);
    }
    const auto now = Clock::now();
    // Tested before listening, so a plan whose exit time is no later than its start delay never
    // opens the port or prints the ready line.
    if (now >= exit_at) return plan.exit_code;
    if (!started_listening && now >= listen_at) {
      started_listening = true;
      int bound_port = port;
      // With noListen the daemon's ready line below is still printed, naming the configured port
      // although this process does not listen on it.
      if (!plan.no_listen) {
        const int fd = listen_on(role, host, port);
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        // With port 0 the kernel picks the number, so the bound socket is asked for it; if it
        // gives 41234, the default ready URL ends in 41234. The family decides which address
        // structure holds the port.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
          bound_port = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                        : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        server.start(fd);
      }
      if (role == "vask-daemon" && !plan.no_ready_line) {
        const std::string url = plan.ready_url.value_or("http://127.0.0.1:" + std::to_string(bound_port));
        std::printf("%s\n", nlohmann::ordered_json{{"type", "vask-daemon-ready"}, {"url", url}}.dump().c_str());
        std::fflush(stdout);
      }
    }
    // Once the start of listening has been handled, only the exit deadline remains. Hanging needs
    // no deadline, as it is checked when data arrives.
    const auto next = started_listening ? exit_at : std::min(listen_at, exit_at);
    int timeout_ms = -1;
    if (next != never) {
      // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline; it becomes
      // 1. The 60000 cap keeps the value within int, and a longer wait takes several rounds; -1
      // waits without limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    server.poll_once(timeout_ms);
  }
}
