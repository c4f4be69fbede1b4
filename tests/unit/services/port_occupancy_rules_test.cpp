// The pure rules that decide who holds a port: path ownership, occupant descriptions and the
// verdict drawn from the facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_manifest.hpp"
#include "services/port_occupancy.hpp"

namespace vask {
namespace {

using Kind = PortOccupancy::Kind;

TEST(PathMatchesVaskRoots, WholeComponentsOnly) {
  struct Case {
    std::string path;
    std::vector<std::string> roots;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"/home/u/.tond", {"/home/u/.tond/"}, true},
      {"/home/u/.tond/bin/vask", {"/home/u/.tond/"}, true},
      {"/home/u/.tond2/x", {"/home/u/.tond/"}, false},
      {"/home/u/.ton", {"/home/u/.tond"}, false},
      {"/home/u/.tond/bin/vask", {"/home/u/.tond///"}, true},
      {"/usr/bin/anything", {"/"}, true},
      {"/opt/vask//bin/vask-daemon", {"/opt//vask"}, true},
      {"  /opt/vask/vask-daemon\n", {" /opt/vask "}, true},
      {"C:/Users/u/.tond/bin/vask.exe", {"C:\\Users\\u\\.tond\\"}, true},
      {"c:/users/u/.tond/bin/vask.exe", {"C:\\Users\\u\\.tond"}, false},
      {"/srv/app/vask-daemon", {"/opt/vask", "/srv/app"}, true},
      {"/srv/app/vask-daemon", {"/opt/vask", "/srv/ap"}, false},
      // No way out of a root through "..", and a blank root is not a root at all.
      {"/opt/vask/../../usr/bin/nc", {"/opt/vask"}, false},
      {"/usr/bin/nc", {"", "  "}, false},
      {"/opt/vask/x", {"", "/opt/vask"}, true},
      {"", {"/"}, false},
      {"   ", {"/"}, false},
      {"/opt/vask/x", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_matches_vask_roots(c.path, c.roots), c.expected)
        << '"' << c.path << "\" against " << testing::PrintToString(c.roots);
}

TEST(IsVaskExecutable, ExactExecutablesBesideTheShellAnythingUnderTheDataRoot) {
  // Installed into a shared folder: only what we put there is ours.
  const OwnershipRoots roots{{"/usr/bin/vask-daemon", "/usr/bin/node-runtime/v20/bin/node"}, {"/home/u/.tond/"}};
  struct Case {
    std::string path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/vask-daemon", true},
      {"/usr/bin/node-runtime/v20/bin/node", true},
      {"/usr/bin/vask-daemon (deleted)", true},  // replaced by an update while it ran
      {"/usr/bin/python3", false},
      {"/usr/bin/nc", false},
      {"/usr/bin", false},
      {"/usr/bin/vask-daemon2", false},
      {"/usr/bin/vask-daemon/x", false},
      {"/usr/bin//vask-daemon", false},
      {"/usr/bin/node-runtime/v20/bin/node2", false},
      {"/home/u/.tond/runtime/node/current/bin/node", true},
      {"/home/u/.tond/runtime/node/current/bin/node (deleted)", true},
      {"/home/u/.tond2/vask-daemon", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_vask_executable(c.path, roots), c.expected) << '"' << c.path << '"';
  EXPECT_FALSE(is_vask_executable("/usr/bin/vask-daemon", OwnershipRoots{{}, {"/home/u/.tond"}}));
}

TEST(DescribeOccupants, NamesThenPidsThenUnknown) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<uint32_t> pids;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"/opt/x/vask-daemon", "/opt/y/vask-daemon"}, {10, 11}, "vask-daemon"},
      {{}, {10, 11}, "pid 10,11"},
      {{}, {11, 10}, "pid 11,10"},
      {{}, {}, "未知进程"},
      {{"/b/zeta", "C:\\a\\alpha", "/c/"}, {1, 2, 3}, "alpha、zeta"},
      {{"/c/", "C:\\d\\"}, {7}, "pid 7"},
      {{"python3"}, {}, "python3"},
      // Byte order: upper case before lower case before anything non-ASCII.
      {{"/x/é", "/x/b", "/x/B"}, {}, "B、b、é"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_occupants(c.paths, c.pids), c.expected) << testing::PrintToString(c.paths);
}

OccupancyFacts facts(std::vector<uint32_t> pids, std::vector<std::string> paths,
                     std::optional<std::string> service = std::nullopt, bool health_ok = false) {
  const bool ok = health_ok || service.has_value();
  return {std::move(pids), std::move(paths), std::move(service), true, ok};
}

TEST(ClassifyPortOccupancy, OwnershipNeedsTheExecutablesOfAllHolders) {
  const OwnershipRoots roots{{"/opt/vask/vask-daemon"}, {"/home/u/.tond"}};
  const std::string own = "/opt/vask/vask-daemon";
  const std::string own_engine = "/home/u/.tond/bin/vask-engine";
  struct Case {
    std::string name;
    OccupancyFacts facts;
    OwnershipRoots roots;
    PortOccupancy expected;
  };
  const std::vector<Case> cases = {
      {"nothing accepted", OccupancyFacts{}, roots, {Kind::Free, ""}},
      {"own daemon answering",
       facts({10}, {own}, "vask-daemon"),
       roots,
       {Kind::Ours, "/health service 标记 = vask-daemon"}},
      {"claim from a foreign executable",
       facts({10}, {"/usr/bin/python3"}, "vask-daemon"),
       roots,
       {Kind::Foreign, "占用进程 python3 不属 vask 体系路径"}},
      {"claim from a sibling folder",
       facts({10}, {"/home/u/.tond2/vask-daemon"}, "vask-engine"),
       roots,
       {Kind::Foreign, "占用进程 vask-daemon 不属 vask 体系路径"}},
      {"claim from a program beside the shell",
       facts({10}, {"/opt/vask/python3"}, "vask-daemon"),
       roots,
       {Kind::Foreign, "占用进程 python3 不属 vask 体系路径"}},
      {"silent program beside the shell",
       facts({10}, {"/opt/vask/python3"}),
       roots,
       {Kind::Foreign, "占用进程 python3 不属 vask 体系路径"}},
      {"claim with no holder found",
       facts({}, {}, "vask-daemon"),
       roots,
       {Kind::Undetermined, "端口被占（未知进程）但无法定位占用进程"}},
      {"claim with an unreadable holder",
       facts({10, 11}, {own}, "vask-daemon"),
       roots,
       {Kind::Undetermined, "端口被占（vask-daemon）但无法定位占用进程"}},
      {"service of four bytes",
       facts({10}, {own}, "vask"),
       roots,
       {Kind::Foreign, "HTTP 200 但 service 标记非 vask 体系：vask"}},
      {"other service from our folder",
       facts({10}, {own}, "tond-daemon"),
       roots,
       {Kind::Foreign, "HTTP 200 但 service 标记非 vask 体系：tond-daemon"}},
      {"all holders ours, no service",
       facts({10, 11}, {own, own_engine}),
       roots,
       {Kind::Ours, "占用进程镜像属 vask 体系路径：/opt/vask/vask-daemon（pid 10,11）"}},
      {"one holder foreign",
       facts({10, 11}, {own, "/usr/bin/nc"}),
       roots,
       {Kind::Foreign, "占用进程 nc、vask-daemon 不属 vask 体系路径"}},
      {"one holder unreadable",
       facts({10, 11}, {own}),
       roots,
       {Kind::Undetermined, "端口被占（vask-daemon）但无法定位占用进程"}},
      {"pid 1 is never ours",
       facts({1}, {own}, "vask-daemon"),
       roots,
       {Kind::Undetermined, "端口被占（vask-daemon）但无法定位占用进程"}},
      {"no roots", facts({10}, {own}), {}, {Kind::Foreign, "占用进程 vask-daemon 不属 vask 体系路径"}},
      {"healthy without service or holders",
       facts({}, {}, std::nullopt, true),
       roots,
       {Kind::Foreign, "HTTP 200 但无 service 标记，且无法定位占用进程"}},
      {"silent with unreadable holders",
       facts({10, 11}, {}),
       roots,
       {Kind::Undetermined, "端口被占（pid 10,11）但无法定位占用进程"}},
      {"silent and nobody found", facts({}, {}), roots, {Kind::Undetermined, "端口被占（未知进程）但无法定位占用进程"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_port_occupancy_for_namespace(c.facts, c.roots, manifest::kIdentifier), c.expected) << c.name;
}

TEST(ClassifyPortOccupancy, DiagnosticBuildKeepsEveryOccupantItCannotPlace) {
  const OwnershipRoots roots{{"/opt/vask/vask-daemon"}, {"/home/u/.tond"}};
  const std::string own = "/opt/vask/vask-daemon";
  const PortOccupancy kept{Kind::Foreign,
                           "诊断壳未取得全部占用进程属于本安装目录/数据根的路径证据，保留进程并回退选口"};
  struct Case {
    std::string name;
    OccupancyFacts facts;
    OwnershipRoots roots;
    PortOccupancy expected;
  };
  const std::vector<Case> cases = {
      {"nothing accepted", OccupancyFacts{}, roots, {Kind::Free, ""}},
      {"all holders ours",
       facts({10, 11}, {own, own}),
       roots,
       {Kind::Ours, "占用进程镜像属 vask 体系路径：/opt/vask/vask-daemon（pid 10,11）"}},
      {"own daemon answering",
       facts({10}, {own}, "vask-daemon"),
       roots,
       {Kind::Ours, "/health service 标记 = vask-daemon"}},
      {"foreign service from our folder",
       facts({10}, {own}, "other"),
       roots,
       {Kind::Foreign, "HTTP 200 但 service 标记非 vask 体系：other"}},
      {"one of two paths readable", facts({10, 11}, {own}), roots, kept},
      {"healthy, nobody found", facts({}, {}, std::nullopt, true), roots, kept},
      {"silent, nobody found", facts({}, {}), roots, kept},
      {"pid 0", facts({0}, {own}), roots, kept},
      {"no roots", facts({10}, {own}), {}, kept},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_port_occupancy_for_namespace(c.facts, c.roots, manifest::kDiagnosticIdentifier), c.expected)
        << c.name;
}

}  // namespace
}  // namespace vask
