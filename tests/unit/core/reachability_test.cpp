/*
 * Checks the path from an address in text form to a yes or no on whether something accepts TCP
 * connections there. The parsing tests are pure tables; the connection tests use real loopback
 * sockets, with Listener providing a port picked by the kernel. Failures of every tested kind,
 * from a refused port to an unusable host, come back as false.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/reachability.hpp"
#include "listener.hpp"

namespace vask {
namespace {

// One leading plus and extra zeros are accepted; spaces and trailing characters are not. The limit
// is exact: 65535 parses, 65536 does not.
TEST(ParsePort, UnsignedSixteenBitDecimal) {
  const std::vector<std::pair<std::string, std::optional<uint16_t>>> cases = {
      {"80", 80},
      {"+80", 80},
      {"0080", 80},
      {"0", 0},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 80", std::nullopt},
      {"80 ", std::nullopt},
      {"80/", std::nullopt},
      {"8a", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_port(text), expected) << '"' << text << '"';
}

TEST(PortAfterLastColon, FallsBackWhenTheTailIsNoPort) {
  const std::vector<std::pair<std::string, uint16_t>> cases = {
      {"http://127.0.0.1:5232", 5232},
      {"http://127.0.0.1:+5232", 5232},
      {"http://127.0.0.1:5232/", 5231},
      {"http://127.0.0.1", 5231},
      {"http://127.0.0.1:70000", 5231},
      {"127.0.0.1", 5231},
      {"", 5231},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(port_after_last_colon(url, 5231), expected) << url;
}

TEST(UrlAuthority, HostAndPort) {
  struct Case {
    std::string url;
    std::string host;
    uint16_t port;
  };
  const std::vector<Case> cases = {
      {"http://user:pw@example.com:8080/path", "example.com", 8080},
      {"https://example.com", "example.com", 443},
      {"https://example.com/a:99", "example.com", 443},
      {"example.com", "example.com", 80},
      {"example.com:81", "example.com", 81},
      {"HTTPS://example.com", "example.com", 80},
      {"  https://a.example:+8443/ \n", "a.example", 8443},
      {"http://a@b@c:1/x", "c", 1},
      {"ftp://h/x@y:5", "h", 80},
      {"http://[::1]:9000/x", "::1", 9000},
      {"https://[::1]", "::1", 443},
      {"[[::1]:7", "::1", 7},
      {"http://[::1]:abc", "::1", 80},
      {"http://[::1", "[::1", 80},
      {"http://host:", "host:", 80},
      {"http://host:99999", "host:99999", 80},
      {"http://", "", 80},
      {"https://user@:444", "", 444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlAuthority authority = url_authority(c.url);
    EXPECT_EQ(authority.host, c.host);
    EXPECT_EQ(authority.port, c.port);
  }
}

TEST(TcpReachable, ConnectsToAListenerOnly) {
  testing::Listener listener;
  ASSERT_TRUE(listener.ok());
  const uint16_t port = listener.port();
  EXPECT_TRUE(tcp_reachable("127.0.0.1", port));
  // "localhost" may resolve to ::1 first; the next address must still be tried.
  EXPECT_TRUE(tcp_reachable("localhost", port));
  EXPECT_TRUE(tcp_reachable_url(fmt::format("http://user@127.0.0.1:{}/health", port)));
  EXPECT_FALSE(tcp_reachable("127.0.0.1", testing::closed_port()));
  listener.close();
  EXPECT_FALSE(tcp_reachable("127.0.0.1", port));
}

TEST(TcpReachable, GivesUpOnAnUnansweredConnection) {
  // A listener that never accepts, with its queue filled: further handshakes get no answer.
  testing::Listener listener(AF_INET, 0);
  ASSERT_TRUE(listener.ok());
  std::vector<int> fillers;
  // Non-blocking sockets let the loop go on once the queue is full; a blocking connect would hang
  // the test here. The connect results are ignored because unfinished handshakes are expected.
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept open until the measurement is over, so the queue stays filled.
    fillers.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  const bool reachable = tcp_reachable("127.0.0.1", listener.port());
  const auto took = std::chrono::steady_clock::now() - start;
  for (int fd : fillers) ::close(fd);
  EXPECT_FALSE(reachable);
  // A refused connection would also give false, but at once; the lower bound shows that the call
  // waited.
  EXPECT_GE(took, std::chrono::milliseconds(450));
  // Well past the limit on a loaded machine, and well short of the system's own give-up (minutes).
  EXPECT_LT(took, std::chrono::seconds(10));
}

// The brackets belong to the URL syntax and must be gone before the address is used to connect.
TEST(TcpReachable, BracketedIpv6Literal) {
  testing::Listener listener(AF_INET6);
  if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(tcp_reachable_url(fmt::format("http://[::1]:{}", listener.port())));
}

// The first three have no host left once scheme, user info and path are removed; the last has a
// host that cannot be resolved.
TEST(TcpReachable, UnusableAddressesAreFalse) {
  EXPECT_FALSE(tcp_reachable_url(""));
  EXPECT_FALSE(tcp_reachable_url("http://"));
  EXPECT_FALSE(tcp_reachable_url("http://user@/x"));
  EXPECT_FALSE(tcp_reachable("not a host name", 80));
}

}  // namespace
}  // namespace vask
