// Link kinds, the state of auth callbacks, query decoding, the pending slots, and how many times
// a second start's links are routed.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "desktop/deep_link_routing.hpp"
#include "desktop/instance_links.hpp"
#include "platform/deep_links.hpp"
#include "platform/tray.hpp"

namespace vask {
namespace {

TEST(DeepLinkKind, ByteForBytePrefixes) {
  struct Case {
    std::string link;
    LinkKind kind;
  };
  const std::vector<Case> cases{
      {"vask://auth/callback?code=1&state=abc#x", LinkKind::AuthCallback},
      {"tond://auth/callback", LinkKind::AuthCallback},
      {"vask://auth/callbackx", LinkKind::AuthCallback},
      {"vask://auth/callbac", LinkKind::Generic},  // 19 bytes: one short of the auth prefix
      {"vask://", LinkKind::Generic},
      {"tond://invite/abc", LinkKind::Generic},
      {"VASK://auth/callback", LinkKind::Ignored},
      {"Tond://x", LinkKind::Ignored},
      {"vask:/x", LinkKind::Ignored},
      {"vask:", LinkKind::Ignored},
      {"https://vask.example/auth/callback", LinkKind::Ignored},
      {"", LinkKind::Ignored},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_link(c.link), c.kind) << c.link;
}

TEST(DeepLinkState, FirstStateParameterDecoded) {
  struct Case {
    std::string link;
    std::optional<std::string> state;
  };
  const std::vector<Case> cases{
      {"vask://auth/callback?code=1&state=abc#x", "abc"},
      {"vask://auth/callback", std::nullopt},
      {"vask://auth/callback?", std::nullopt},
      {"vask://auth/callback?state=", ""},
      {"vask://auth/callback?state", ""},
      {"vask://auth/callback?x=1&state=a%2Bb+c&state=z", "a+b c"},
      {"vask://auth/callback?st%61te=1", "1"},  // the key is decoded before it is compared
      {"vask://auth/callback?State=1", std::nullopt},
      {"vask://auth/callback?&&state=q", "q"},    // empty pieces are kept and skipped
      {"vask://auth/callback?state=1=2", "1=2"},  // split at the first '='
      {"vask://auth/callback?a=1#state=x", std::nullopt},
      {"vask://auth/callback#frag?state=after", "after"},  // a '#' before the '?' does not stop the search
      {"tond://auth/callback?state=%e4%bd%a0", "你"},
  };
  for (const auto& c : cases) EXPECT_EQ(auth_callback_state(c.link), c.state) << c.link;
}

TEST(DeepLinkState, RecordKeepsTheLinkAsReceivedAndKeyOrder) {
  EXPECT_EQ(auth_callback_record("vask://auth/callback?code=1&state=abc#x").dump(),
            R"({"url":"vask://auth/callback?code=1&state=abc#x","state":"abc"})");
  EXPECT_EQ(auth_callback_record("vask://auth/callback").dump(), R"({"url":"vask://auth/callback","state":null})");
}

TEST(QueryComponentDecoding, Table) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"a%2Bb+c", "a+b c"},
      {"%41", "A"},
      {"%e4%bd%a0", "你"},
      {"%E4%BD%A0", "你"},
      {"%ff", "\xEF\xBF\xBD"},
      {"%e4%bd", "\xEF\xBF\xBD"},  // one truncated sequence, one replacement
      {"%C3(", "\xEF\xBF\xBD("},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%+", "%+"},     // too short: copied as it stands, '+' included
      {"%+F", "\x0F"},  // an optional '+' before one hex digit
      {"%++", "%++"},   // the '+' after a kept '%' stays a '+'
      {"%-1", "%-1"},
      {"%G1", "%G1"},
      {"%zz", "%zz"},
      {"%%41", "%%41"},  // decoding goes on after the two bytes
      {"a+%20b", "a  b"},
      {"", ""},
      {std::string("%00", 3), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_query_component(c.in), c.out) << c.in;
}

TEST(PendingSlots, LatestLinkWinsAndATakeEmptiesTheSlot) {
  (void)take_pending_deep_link();
  (void)take_pending_auth_deep_link();
  EXPECT_EQ(*get_pending_deep_link(), nullptr);
  EXPECT_EQ(*get_pending_auth_deep_link(), nullptr);

  store_pending_deep_link("vask://first");
  store_pending_deep_link("tond://second");
  EXPECT_EQ(*get_pending_deep_link(), "tond://second");
  EXPECT_EQ(*get_pending_deep_link(), nullptr);

  store_pending_auth_deep_link(auth_callback_record("vask://auth/callback?state=1"));
  store_pending_auth_deep_link(auth_callback_record("vask://auth/callback?state=2"));
  auto taken = *get_pending_auth_deep_link();
  EXPECT_EQ(taken.dump(), R"({"url":"vask://auth/callback?state=2","state":"2"})");
  EXPECT_EQ(*get_pending_auth_deep_link(), nullptr);
  // The kinds keep separate slots.
  store_pending_deep_link("vask://x");
  EXPECT_EQ(*get_pending_auth_deep_link(), nullptr);
  EXPECT_EQ(*get_pending_deep_link(), "vask://x");
}

// A second start reaches the running instance twice: the deep-link component announces a lone link,
// then the single-instance callback walks the arguments. Each link must be routed exactly once.
TEST(SecondStartLinks, EveryLinkIsRoutedOnce) {
  platform::DeepLinks component({"vask", "tond"});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> routed;  // in order, however they are reached
  };
  const std::vector<Case> cases{
      {{"/opt/vask/vask-desktop", "vask://invite/abc"}, {"vask://invite/abc"}},
      {{"/opt/vask/vask-desktop", "tond://auth/callback?state=s"}, {"tond://auth/callback?state=s"}},
      // The URL parser refuses it, so only the callback's walk routes it.
      {{"/opt/vask/vask-desktop", "vask://a b"}, {"vask://a b"}},
      {{"/opt/vask/vask-desktop", "vask://one", "tond://two"}, {"vask://one", "tond://two"}},
      {{"/opt/vask/vask-desktop", "vask:/x"}, {}},
      {{"/opt/vask/vask-desktop", "--flag", "https://x", "VASK://y"}, {}},
      {{"/opt/vask/vask-desktop"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> routed;
    bool announced = component.announces(c.args);
    if (announced && is_routable_link(c.args[1])) routed.push_back(c.args[1]);
    for (const auto& link : second_start_links(c.args, announced)) routed.push_back(link);
    EXPECT_EQ(routed, c.routed) << (c.args.size() > 1 ? c.args[1] : "(no arguments)");
  }
}

TEST(TrayClick, OnlyAReleasedLeftButtonRestores) {
  using Event = platform::TrayIconEvent;
  struct Case {
    Event event;
    bool restores;
  };
  const std::vector<Case> cases{
      {{Event::Kind::Click, Event::Button::Left, Event::ButtonState::Up}, true},
      {{Event::Kind::Click, Event::Button::Left, Event::ButtonState::Down}, false},
      {{Event::Kind::Click, Event::Button::Right, Event::ButtonState::Up}, false},
      {{Event::Kind::Click, Event::Button::Middle, Event::ButtonState::Up}, false},
      {{Event::Kind::DoubleClick, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Enter, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Move, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Leave, Event::Button::Left, Event::ButtonState::Up}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(tray_click_restores(cases[i].event), cases[i].restores) << i;
}

}  // namespace
}  // namespace vask
