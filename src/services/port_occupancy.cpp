/*
 * Decides whether a port is free, held by this installation, held by something else, or impossible
 * to attribute. collect_occupancy_facts gathers the evidence: the /health answer, the listening
 * pids from lsof and their executables from /proc. classify_port_occupancy_for_namespace works on
 * those facts alone: verdict_from_evidence forms a first opinion, and all_holders_are_ours must
 * confirm it before Ours is returned. Missing evidence therefore weakens a verdict and does not
 * raise it to Ours.
 */
#include "services/port_occupancy.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include <nlohmann/json.hpp>

#include "app_manifest.hpp"
#include "core/text.hpp"
#include "platform/env.hpp"
#include "services/health_probe.hpp"

namespace vask {

namespace {

// lsof is looked up only at these fixed places: a PATH that the user can write to must not be
// able to substitute the program whose answer decides which processes get signalled.
constexpr std::array<const char*, 2> kLsofPaths = {"/usr/bin/lsof", "/usr/sbin/lsof"};

// Returns nothing when lsof is absent, cannot be started or exits with an error. lsof also exits
// non-zero when it finds no match, so callers cannot tell "no listener" from "could not look".
std::optional<std::string> lsof_output(uint16_t port) {
  const char* program = nullptr;
  for (const char* candidate : kLsofPaths) {
    if (::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (!program) return std::nullopt;

  const std::string port_arg = fmt::format("-tiTCP:{}", port);
  // -t prints bare pids, and -nP skips host and port name lookups, which could be slow. The LISTEN
  // filter keeps out processes that merely have a connection on this port.
  const char* argv[] = {program, "-nP", port_arg.c_str(), "-sTCP:LISTEN", nullptr};
  const char* envp[] = {"LC_ALL=C", nullptr};
  g_autofree gchar* out = nullptr;
  gint wait_status = 0;
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp), G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                   nullptr, &out, nullptr, &wait_status, nullptr);
  std::optional<std::string> result;
  if (spawned && g_spawn_check_wait_status(wait_status, nullptr)) result = std::string(out ? out : "");
  return result;
}

// The whole text must be a number: "12a", "-5", an empty text and 4294967296, one past the range,
// all give nothing.
std::optional<uint32_t> parse_u32(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> service_of(const std::string& body) {
  // With exceptions turned off, malformed JSON yields a discarded value, which the object test
  // below rejects.
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto member = parsed.find("service");
  if (member == parsed.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::string normalise(std::string_view text) {
  std::string out(trim(text));
  std::replace(out.begin(), out.end(), '\\', '/');
  // Searching again from the same position collapses longer runs too: "/opt///x" becomes
  // "/opt//x", then "/opt/x".
  for (auto at = out.find("//"); at != std::string::npos; at = out.find("//", at)) out.erase(at, 1);
  return out;
}

// Paths are compared as text, so "/opt/app/../other/x" would seem to lie under "/opt/app". Only a
// whole ".." component counts; "..b" is an ordinary name.
bool has_parent_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string join_pids(const std::vector<uint32_t>& pids) { return fmt::format("{}", fmt::join(pids, ",")); }

// Every holder of the port is a process of this installation: each pid's executable was read and
// is ours. Pids 0 and 1 never qualify, since nothing here will ever signal them.
bool all_holders_are_ours(const OccupancyFacts& facts, const OwnershipRoots& roots) {
  // collect_occupancy_facts leaves out executables it cannot read, so fewer paths than pids means
  // a holder is unidentified and nothing is proven.
  if (roots.empty() || facts.pids.empty() || facts.exe_paths.size() != facts.pids.size()) return false;
  if (std::any_of(facts.pids.begin(), facts.pids.end(), [](uint32_t pid) { return pid <= 1; })) return false;
  return std::all_of(facts.exe_paths.begin(), facts.exe_paths.end(),
                     [&](const std::string& path) { return is_vask_executable(path, roots); });
}

PortOccupancy verdict_from_evidence(const OccupancyFacts& facts, const OwnershipRoots& roots) {
  using Kind = PortOccupancy::Kind;
  // Evidence is tried in order: a service marker settles the matter, then executables, then a bare
  // 200. One matching path is enough for Ours at this stage; the classifier applies the stricter
  // test for all holders.
  if (facts.service) {
    const std::string& service = *facts.service;
    if (service.size() > 4 && service.starts_with("vask-"))
      return {Kind::Ours, fmt::format("/health service 标记 = {}", service)};
    return {Kind::Foreign, fmt::format("HTTP 200 但 service 标记非 vask 体系：{}", service)};
  }
  if (!facts.exe_paths.empty()) {
    for (const std::string& path : facts.exe_paths) {
      if (is_vask_executable(path, roots))
        return {Kind::Ours, fmt::format("占用进程镜像属 vask 体系路径：{}（pid {}）", path, join_pids(facts.pids))};
    }
    return {Kind::Foreign,
            fmt::format("占用进程 {} 不属 vask 体系路径", describe_occupants(facts.exe_paths, facts.pids))};
  }
  if (facts.health_ok) return {Kind::Foreign, "HTTP 200 但无 service 标记，且无法定位占用进程"};
  return {Kind::Undetermined, fmt::format("端口被占（{}）但无法定位占用进程", describe_occupants({}, facts.pids))};
}

}  // namespace

std::optional<std::string> executable_of(uint32_t pid) {
  const std::string link = fmt::format("/proc/{}/exe", pid);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  // readlink cuts silently and adds no terminator. A result that fills the buffer may be
  // incomplete, so it is refused rather than compared as a path.
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(length));
  return platform::lossy_utf8(target);
}

std::vector<uint32_t> listening_pids(uint16_t port) {
  std::vector<uint32_t> pids;
  const auto output = lsof_output(port);
  if (!output) return pids;
  const std::string text = platform::lossy_utf8(*output);
  const auto own = static_cast<uint32_t>(::getpid());
  size_t start = 0;
  while (start < text.size()) {
    const auto begin = text.find_first_not_of(" \t\r\n\v\f", start);
    if (begin == std::string::npos) break;
    const auto end = std::min(text.find_first_of(" \t\r\n\v\f", begin), text.size());
    // The shell's own pid is left out, so it never appears among the occupants to be judged. Words
    // that are not numbers are skipped.
    if (const auto pid = parse_u32(std::string_view(text).substr(begin, end - begin)); pid && *pid != own)
      pids.push_back(*pid);
    start = end;
  }
  return pids;
}

OccupancyFacts collect_occupancy_facts(uint16_t port) {
  OccupancyFacts facts;
  const LocalHealthProbe probe = probe_local_health(port, kOccupancyProbeTimeoutMs);
  // A port that accepts no connection within the probe time ends here with connected still false,
  // which the classifier reads as Free, and lsof is not started.
  if (!probe.connected) return facts;
  if (probe.ok && probe.body) facts.service = service_of(*probe.body);
  facts.pids = listening_pids(port);
  for (uint32_t pid : facts.pids) {
    // Once an unreadable process is skipped, positions in exe_paths no longer match those in pids;
    // only the two counts may be compared.
    if (auto path = executable_of(pid)) facts.exe_paths.push_back(std::move(*path));
  }
  facts.connected = true;
  facts.health_ok = probe.ok;
  return facts;
}

PortOccupancy classify_port_occupancy_for_namespace(const OccupancyFacts& facts, const OwnershipRoots& roots,
                                                    std::string_view identifier) {
  using Kind = PortOccupancy::Kind;
  if (!facts.connected) return {Kind::Free, {}};
  const PortOccupancy verdict = verdict_from_evidence(facts, roots);
  // Computed apart from the verdict because a /health marker is only a claim by whoever answers.
  // It can confirm Ours but does not turn a Foreign verdict around.
  const bool proven_ours = all_holders_are_ours(facts, roots);

  // The diagnostic build keeps every occupant it cannot fully place under its own folders.
  if (identifier == manifest::kDiagnosticIdentifier && !proven_ours)
    return {Kind::Foreign, "诊断壳未取得全部占用进程属于本安装目录/数据根的路径证据，保留进程并回退选口"};

  // "Ours" leads to signals, so it needs the executables of all holders, whatever /health claims
  // and however many of the other holders did match.
  if (verdict.kind != Kind::Ours || proven_ours) return verdict;
  // Separates a known stranger from a gap in the evidence. With pids 10 and 11, where 10 is ours,
  // a readable path of 11 outside the roots gives Foreign, while an unreadable one gives
  // Undetermined.
  const bool some_path_outside = std::any_of(facts.exe_paths.begin(), facts.exe_paths.end(),
                                             [&](const std::string& path) { return !is_vask_executable(path, roots); });
  if (some_path_outside)
    return {Kind::Foreign,
            fmt::format("占用进程 {} 不属 vask 体系路径", describe_occupants(facts.exe_paths, facts.pids))};
  return {Kind::Undetermined,
          fmt::format("端口被占（{}）但无法定位占用进程", describe_occupants(facts.exe_paths, facts.pids))};
}

bool path_matches_vask_roots(std::string_view path, const std::vector<std::string>& roots) {
  const std::string target = normalise(path);
  if (target.empty() || roots.empty() || has_parent_component(target)) return false;
  for (const std::string& root : roots) {
    std::string base = normalise(root);
    if (base.empty()) continue;
    while (base.ends_with('/')) base.pop_back();
    // The character after the root must be a slash: root "/opt/vask" accepts "/opt/vask/bin/d" but
    // not "/opt/vask-old/d".
    if (target == base || (target.starts_with(base) && target.size() > base.size() && target[base.size()] == '/'))
      return true;
  }
  return false;
}

bool is_vask_executable(std::string_view path, const OwnershipRoots& roots) {
  // The kernel's mark on the executable of a process whose file was replaced or removed since it
  // started, as an update does to ours.
  constexpr std::string_view kDeleted = " (deleted)";
  // The mark is stripped only for the exact comparison with known executables. The folder test
  // takes the path as it came, since a suffix on the file name does not change the folders before
  // it.
  const std::string_view file = path.ends_with(kDeleted) ? path.substr(0, path.size() - kDeleted.size()) : path;
  if (!file.empty() && std::find(roots.executables.begin(), roots.executables.end(), file) != roots.executables.end())
    return true;
  return path_matches_vask_roots(path, roots.folders);
}

// Builds the name list for messages. "/a/x" and "/b/x" give a single "x", and sorting makes the
// text independent of the pid order. Without usable names it falls back to the pids, then to a
// fixed phrase.
std::string describe_occupants(const std::vector<std::string>& paths, const std::vector<uint32_t>& pids) {
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty()) names.push_back(std::move(name));
  }
  if (!names.empty()) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return fmt::format("{}", fmt::join(names, "、"));
  }
  if (!pids.empty()) return fmt::format("pid {}", join_pids(pids));
  return "未知进程";
}

}  // namespace vask
