#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "platform/env.hpp"

namespace vask {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text, start, both;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \t\r\n a b \n", "a b \n", "a b"},
      {"\u3000\u00a0x\u2003\u205f", "x\u2003\u205f", "x"},
      {"\u000b\u0085\u1680\u2028\u2029\u202fx", "x", "x"},
      // Not white space: zero-width space, BOM, Mongolian vowel separator.
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},
      {"\ufeffx", "\ufeffx", "\ufeffx"},
      {"\u180ex", "\u180ex", "\u180ex"},
      // Malformed bytes are kept, and trimming stops at them.
      {" \xff ", "\xff ", "\xff"},
      {"x \xc2", "x \xc2", "x \xc2"},
      {"\xe3\x80 x", "\xe3\x80 x", "\xe3\x80 x"},
      // An overlong encoding of a space is not a space.
      {"\xc0\xa0x", "\xc0\xa0x", "\xc0\xa0x"},
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_start(c.text), c.start);
    EXPECT_EQ(trim(c.text), c.both);
  }
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_upper("error: ß ı é"), "ERROR: ß ı é");
  EXPECT_EQ(ascii_lower("DEV Ä İ"), "dev Ä İ");
}

}  // namespace
}  // namespace vask

TEST(Utf8, NulIsTextAndEachMaximalIllFormedSubpartBecomesOneReplacementCharacter) {
  using namespace std::string_literals;
  EXPECT_TRUE(platform::is_valid_utf8("a\0b"s));
  EXPECT_FALSE(platform::is_valid_utf8("a\xff"s));
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"line\0with nul"s, "line\0with nul"s},
      {"中文\xF0\x9F\x98\x80", "中文\xF0\x9F\x98\x80"},
      {"a\xffz\0\xfe"s, "a" + r + "z\0"s + r},
      // A truncated sequence is one subpart, however many of its bytes are there.
      {"\xE4\xBD", r},
      {"x\xF0\x9F\x98", "x" + r},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      // Overlong forms, surrogates and code points past U+10FFFF end at their lead byte.
      {"\xC0\xAF", r + r},
      {"\xE0\x80\x80", r + r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::lossy_utf8(c.in), c.out) << ::testing::PrintToString(c.in);
}
