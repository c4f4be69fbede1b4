// Reading a page's IPC message: whatever shape the page sends, the shell answers in time linear in
// the message and without recursing on its depth.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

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
  constexpr int kKeys = 50000;
  std::string text = "{\"k\":\"s\",\"a\":{";
  for (int i = 0; i < kKeys; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}}";
  // The processor time of this thread, which other work on the machine does not add to, for the
  // best of three runs; the floor is the JSON library reading the same bytes in the same moment,
  // so a loaded machine (a busy cache, a slower clock) slows both alike.
  auto best_ms = [](const auto& parse) {
    auto cpu_ms = [] {
      timespec now{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    };
    double fastest = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double started = cpu_ms();
      parse();
      fastest = std::min(fastest, cpu_ms() - started);
    }
    return fastest;
  };
  const double ipc_ms = best_ms([&] { EXPECT_TRUE(platform::parse_ipc_message(text)); });
  const double floor_ms = best_ms([&] { EXPECT_FALSE(nlohmann::json::parse(text).is_discarded()); });
  // Reading as fast as the library, give or take. Looking each key up among the ones before it
  // took 6.5 s for these keys, hundreds of times the floor.
  EXPECT_LT(ipc_ms, floor_ms * 20) << "the floor took " << floor_ms << " ms, the IPC reader " << ipc_ms << " ms";

  auto parsed = platform::parse_ipc_message(text);
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& args = (*parsed)["a"];
  ASSERT_EQ(args.size(), size_t(kKeys));
  EXPECT_EQ(args.begin().key(), "0");
  EXPECT_EQ((--args.end()).key(), std::to_string(kKeys - 1));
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
