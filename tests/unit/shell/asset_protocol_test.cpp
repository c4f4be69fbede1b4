// The embedded asset set as the web view sees it: single-page fallbacks, MIME types, byte ranges
// and the decompressed bytes of the real built interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app_manifest.hpp"
#include "platform/asset_protocol.hpp"

namespace {

// Read in binary so that the bytes can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string read_dist(const std::string& relative) {
  std::ifstream in(std::filesystem::path(VASK_WEB_DIST) / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lookup returns views into the map's strings. Copies of the lambda share one map, so a view
// stays valid as long as some copy of the source is alive.
platform::AssetSource fake(std::map<std::string, std::string> files) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(files));
  return [shared](std::string_view path) -> std::optional<std::string_view> {
    auto it = shared->find(std::string(path));
    if (it == shared->end()) return std::nullopt;
    return std::string_view(it->second);
  };
}

}  // namespace

// Each request falls through to the first candidate that exists: "/docs" matches neither itself
// nor "/docs.html" and ends at "/docs/index.html", while "/agent/session/42" matches nothing of
// its own and gets the root page.
TEST(AssetLookup, FallbackChain) {
  auto source = fake({{"/index.html", "i"}, {"/about.html", "a"}, {"/docs/index.html", "d"}, {"/app.js", "j"}});
  struct Case {
    std::string request, expected;
  } cases[] = {
      {"/app.js", "/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/agent/session/42", "/index.html"},
      {"/", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::resolve_asset(source, c.request), c.expected) << c.request;
  // Without a root page the last fallback fails too, and the result is empty.
  EXPECT_FALSE(platform::resolve_asset(fake({{"/app.js", "j"}}), "/missing").has_value());
}

// A path left empty once query and fragment are cut becomes "/". An escape without two hex digits,
// such as "%zz", stays as written instead of failing the request.
TEST(AssetLookup, RequestPathLosesQueryAndFragmentAndDecodesEscapes) {
  EXPECT_EQ(platform::normalize_request_path("/index.html?popout-window=1#top"), "/index.html");
  EXPECT_EQ(platform::normalize_request_path("/assets/a%20b.js"), "/assets/a b.js");
  EXPECT_EQ(platform::normalize_request_path(""), "/");
  EXPECT_EQ(platform::normalize_request_path("#x"), "/");
  EXPECT_EQ(platform::normalize_request_path("/bad%zzescape"), "/bad%zzescape");
}

// Letter case in the extension does not matter, and only a dot in the last path segment counts:
// "/dir.v2/file" has no extension and gets the default type.
TEST(AssetLookup, MimeTypes) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-abcd1234.js", "text/javascript"},
      {"/assets/x.worker-abcd1234.mjs", "text/javascript"},
      {"/assets/index-abcd1234.css", "text/css"},
      {"/startup/startup-3.mp4", "video/mp4"},
      {"/assets/KaTeX_Main-abcd1234.woff2", "font/woff2"},
      {"/assets/KaTeX_Main-abcd1234.TTF", "font/ttf"},
      {"/vask-icon.png", "image/png"},
      {"/README", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::mime_for(c.path), c.mime) << c.path;
}

// The resource has 1000 bytes and ends are inclusive, so the last valid end is 999. "bytes=-200"
// means the last 200 bytes, from 800; a suffix of 5000 is clamped to start at 0. A start at 1000
// is present but unsatisfiable, whereas malformed, reversed or multiple ranges count as no range
// at all.
TEST(AssetLookup, ByteRanges) {
  struct Case {
    std::optional<std::string> header;
    bool present, satisfiable;
    uint64_t start, end;
  } cases[] = {
      {std::nullopt, false, true, 0, 0},    {"bytes=0-99", true, true, 0, 99},
      {"bytes=100-", true, true, 100, 999}, {"bytes=900-5000", true, true, 900, 999},
      {"bytes=-200", true, true, 800, 999}, {"bytes=-5000", true, true, 0, 999},
      {"bytes=1000-", true, false, 0, 0},   {"bytes=5-2", false, true, 0, 0},
      {"bytes=0-1,5-6", false, true, 0, 0}, {"items=0-1", false, true, 0, 0},
      {"bytes=abc-", false, true, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = platform::parse_range(c.header, 1000);
    SCOPED_TRACE(c.header.value_or("<none>"));
    EXPECT_EQ(r.present, c.present);
    EXPECT_EQ(r.satisfiable, c.satisfiable);
    if (c.present && c.satisfiable) {
      EXPECT_EQ(r.range.start, c.start);
      EXPECT_EQ(r.range.end, c.end);
    }
  }
}

TEST(EmbeddedAssets, ServeTheBuiltInterfaceDecompressed) {
  auto source = platform::embedded_assets(vask::manifest::app_names().asset_resource_prefix);
  auto index = platform::resolve_asset(source, "/agent/some/session");
  ASSERT_EQ(index, "/index.html");
  auto html = platform::brotli_decode(*source(*index));
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(*html, read_dist("index.html"));

  // A missing worker would fall back to "/index.html", so the resolved name is checked before the
  // bytes.
  auto worker = platform::resolve_asset(source, "/selftest/echo-worker.js");
  ASSERT_EQ(worker, "/selftest/echo-worker.js");
  EXPECT_EQ(platform::brotli_decode(*source(*worker)), read_dist("selftest/echo-worker.js"));
}

// Empty input is refused as well: it is not a complete stream that decodes to nothing.
TEST(EmbeddedAssets, CorruptStreamIsRefused) {
  EXPECT_FALSE(platform::brotli_decode("definitely not brotli").has_value());
  EXPECT_FALSE(platform::brotli_decode("").has_value());
}
