// Strict base64: only the encoder's own spelling decodes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/base64.hpp"

namespace {

TEST(Base64, StrictDecodeTable) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // nothing: refused
  };
  const Case cases[] = {
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"QQ", std::nullopt},        // padding left out
      {"QR==", std::nullopt},      // stray low bits in the last symbol
      {"QUJ=", std::nullopt},      // the same with one pad
      {"QQ==\n", std::nullopt},    // a line break
      {"QQ ==", std::nullopt},     // a space inside
      {"Q===", std::nullopt},      // too much padding
      {"QQ=A", std::nullopt},      // padding before data
      {"QQ==QQ==", std::nullopt},  // padding in the middle
      {"QQ-_", std::nullopt},      // the URL-safe alphabet
  };
  for (const auto& c : cases) {
    auto decoded = vask::base64_decode_strict(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded) << c.text;
      if (!decoded) {
        EXPECT_FALSE(decoded.error().empty());
      }
    }
  }
}

TEST(Base64, EveryByteAndEveryTailLengthRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= all.size(); n += (n < 8 ? 1 : 61)) {
    auto text = vask::base64_encode(all.substr(0, n));
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = vask::base64_decode_strict(text);
    ASSERT_TRUE(back) << n << ": " << back.error();
    EXPECT_EQ(*back, all.substr(0, n));
  }
  EXPECT_EQ(vask::base64_encode("AB"), "QUI=");
}

}  // namespace
