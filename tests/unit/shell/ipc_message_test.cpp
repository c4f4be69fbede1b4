// Reading a page's IPC message: whatever shape the page sends, the shell answers in time linear in
// the message and without recursing on its depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/ipc_message.hpp"

namespace {

// `depth` levels of arrays ("[[…]]") or of objects ("{"k":{"k":{}}}").
std::string nested(size_t depth, char open) {
  if (open == '[') return std::string(depth, '[') + std::string(depth, ']');
  std::string text;
  for (size_t i = 1; i < depth; ++i) text += "{\"k\":";
  return text + "{}" + std::string(depth - 1, '}');
}

}  // namespace

TEST(IpcMessage, NestingIsCappedWithoutRecursion) {
  struct Case {
    size_t depth;
    char open;
    bool accepted;
  } cases[] = {
      {platform::kMaxIpcMessageDepth, '[', true},
      {platform::kMaxIpcMessageDepth + 1, '[', false},
      {platform::kMaxIpcMessageDepth, '{', true},
      {platform::kMaxIpcMessageDepth + 1, '{', false},
      // 100,000 levels in 200 KB once ended the shell on a recursive copy.
      {100000, '[', false},
      {100000, '{', false},
  };
  for (const auto& c : cases) {
    auto parsed = platform::parse_ipc_message(nested(c.depth, c.open));
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.depth << c.open;
    if (!c.accepted) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), "IPC message nested deeper than 128 levels");
    }
  }
}

TEST(IpcMessage, ManyKeysParseInLinearTime) {
  auto message = [](int keys) {
    std::string text = "{\"k\":\"s\",\"a\":{";
    for (int i = 0; i < keys; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}}";
  };
  // The best of three, so a busy moment of the machine does not count.
  auto best_ms = [](const std::string& text) {
    double fastest = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto started = std::chrono::steady_clock::now();
      auto parsed = platform::parse_ipc_message(text);
      fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      EXPECT_TRUE(parsed);
    }
    return fastest;
  };
  const std::string small = message(5000), large = message(50000);
  const double small_ms = best_ms(small), large_ms = best_ms(large);
  // Ten times the keys cost about ten times as much. Looking each key up among the ones before it
  // cost a hundred times: 50,000 keys took 6.5 s.
  EXPECT_LT(large_ms, small_ms * 40) << small_ms << " ms, then " << large_ms << " ms";

  auto parsed = platform::parse_ipc_message(large);
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& args = (*parsed)["a"];
  ASSERT_EQ(args.size(), size_t(50000));
  EXPECT_EQ(args.begin().key(), "0");
  EXPECT_EQ((--args.end()).key(), "49999");
  EXPECT_EQ(args["31337"], 31337);
}

TEST(IpcMessage, ReadsAsJsonParseDoes) {
  // Key order is kept; a repeated key keeps its first place and its last value.
  auto parsed = platform::parse_ipc_message(R"({"b":1,"a":[true,null,-2,3.5,"\u00e9\ud83d\ude00"],"b":{"c":2}})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->dump(), R"({"b":{"c":2},"a":[true,null,-2,3.5,"é😀"]})");
  EXPECT_EQ(*platform::parse_ipc_message("\"text\""), "text");

  for (const char* bad : {"", "{", "{\"a\":1}x", "[1,]", "{'a':1}", "nul"}) {
    auto refused = platform::parse_ipc_message(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().starts_with("IPC message is not valid JSON")) << refused.error();
  }
}
