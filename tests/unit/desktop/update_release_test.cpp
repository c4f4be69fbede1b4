// The release endpoint's answer, the publication time as shown, the signed release identity and
// which folders count as package installations.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/base64.hpp"
#include "desktop/update_release.hpp"
#include "temp_dir.hpp"

namespace {

using namespace vask;

// Checks how the answer of the release endpoint becomes an update offer, along with the rules
// around it. The answer is parsed for the running version and target and ends in one of three
// ways: an offer, no update, or an error. Further tests cover how the date is shown, how the check
// URL is filled in, whether the signed comment names the expected release, and whether a folder
// counts as a package installation.
TEST(UpdateRelease, DateAsShown) {
  // The local time and its offset are kept, not converted to UTC. The hour loses its leading zero
  // (09 becomes 9, 00 becomes 0), and the fraction loses trailing zeros but keeps at least one
  // digit: .250 becomes .25 and a missing one becomes .0. The calendar is checked too, so 29
  // February passes in 2024 but not in 2025.
  struct Case {
    const char* rfc3339;
    std::optional<std::string> shown;
  } cases[] = {
      {"2025-06-01T09:05:00Z", "2025-06-01 9:05:00.0 +00:00:00"},
      {"2025-06-01T09:05:00.5+08:00", "2025-06-01 9:05:00.5 +08:00:00"},
      {"2025-06-01T23:59:59.123456789-05:30", "2025-06-01 23:59:59.123456789 -05:30:00"},
      {"2025-06-01T00:00:00.250Z", "2025-06-01 0:00:00.25 +00:00:00"},
      {"2024-02-29T10:00:00Z", "2024-02-29 10:00:00.0 +00:00:00"},
      {"2025-02-29T10:00:00Z", std::nullopt},
      {"2025-06-01", std::nullopt},
      {"2025-06-01T09:05:00", std::nullopt},  // no offset
      {"2025-13-01T09:05:00Z", std::nullopt},
      {"2025-06-01T09:05:00.Z", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_release_date(c.rfc3339), c.shown) << c.rfc3339;
}

TEST(UpdateRelease, CheckUrlFillsEveryPlaceholder) {
  auto url = release_check_url(
      "https://r.example/desktop/update/vask-shell?channel=stable&version={{current_version}}"
      "&platform={{target}}&arch={{arch}}",
      "1.0.25");
  EXPECT_EQ(url, "https://r.example/desktop/update/vask-shell?channel=stable&version=1.0.25&platform=linux&arch=" +
                     std::string(update_arch()));
}

TEST(UpdateRelease, ParsesTheEndpointAnswer) {
  const std::string target = update_target();
  const std::string sig = base64_encode("untrusted comment: x\nRUR...\ntrusted comment: y\nabc\n");
  // The extra text is placed between version and targets, so when it is not empty it must end with
  // a comma or the JSON breaks.
  auto doc = [&](std::string version, std::string url, std::string extra = "") {
    return R"({"version":")" + version + R"(",)" + extra + R"("targets":{")" + target + R"(":{"url":")" + url +
           R"(","signature":")" + sig + R"("}}})";
  };
  const auto current = *manifest::parse_semver("1.0.25");

  auto offered = parse_release_answer(
      200, doc("1.0.26", "https://r.example/p.tar.gz", R"("body":"notes","date":"2025-06-01T09:05:00Z",)"), current,
      "1.0.25", false);
  ASSERT_TRUE(offered && *offered) << (offered ? "none" : offered.error());
  // Comparing the dumped text pins the order and spelling of the keys as well as the values,
  // including the date in its shown form.
  EXPECT_EQ(to_json((*offered)->info).dump(),
            R"({"version":"1.0.26","currentVersion":"1.0.25","body":"notes","date":"2025-06-01 9:05:00.0 +00:00:00",)"
            R"("target":")" +
                target + R"(","downloadUrl":"https://r.example/p.tar.gz"})");
  // The endpoint sends the signature in base64, and the offer holds it decoded. The first 20
  // characters are exactly the first line.
  EXPECT_EQ((*offered)->signature_file.substr(0, 20), "untrusted comment: x");

  struct Case {
    const char* what;
    unsigned status;
    std::string body;
    bool fails;  // else: answers no update
    bool loopback = false;
  } cases[] = {
      {"204", 204, "", false},
      {"same version", 200, doc("1.0.25", "https://r.example/p"), false},
      {"lower version", 200, doc("1.0.24", "https://r.example/p"), false},
      {"pre-release of ours", 200, doc("1.0.25-rc.1", "https://r.example/p"), false},
      {"500", 500, "", true},
      {"bad JSON", 200, "{\"version\":", true},
      {"not an object", 200, "[]", true},
      {"no version", 200, R"({"targets":{}})", true},
      {"bad version", 200, doc("1.0", "https://r.example/p"), true},
      {"missing target", 200,
       R"({"version":"1.0.26","targets":{"windows-x86_64":{"url":"https://x","signature":"")"
       R"(}}})",
       true},
      {"http URL", 200, doc("1.0.26", "http://r.example/p"), true},
      {"loopback http without the test permission", 200, doc("1.0.26", "http://127.0.0.1:9/p"), true},
      {"signature not base64", 200,
       R"({"version":"1.0.26","targets":{")" + target + R"(":{"url":"https://x/p","signature":"@@"}}})", true},
      {"too large", 200, doc("1.0.26", "https://r.example/p", R"("body":")" + std::string(300 * 1024, 'x') + "\","),
       true},
  };
  for (const auto& c : cases) {
    // The result has two layers: the outer one tells failure from success, and the inner one is
    // empty when there is no update. Cases that do not fail must succeed with an empty inner
    // value.
    auto r = parse_release_answer(c.status, c.body, current, "1.0.25", c.loopback);
    if (c.fails)
      EXPECT_FALSE(r) << c.what;
    else
      EXPECT_TRUE(r && !*r) << c.what;
  }
  // The same kind of address is refused in the table above; only the last argument, set to true
  // here, lets plain http to the loopback address through.
  auto loopback =
      parse_release_answer(200, doc("1.0.26", "http://127.0.0.1:9/p", R"("date":"soon",)"), current, "1.0.25", true);
  ASSERT_TRUE(loopback && *loopback);
  EXPECT_EQ((*loopback)->info.date, std::nullopt) << "an unparsable date is null, not a failure";
}

TEST(UpdateRelease, TrustedCommentNamesVersionAndTarget) {
  const std::string target = update_target();
  EXPECT_TRUE(check_trusted_comment("vask-desktop 1.0.26 " + target, "1.0.26", target));
  // The comment has to match as a whole: an older version, another target, a trailing space and a
  // different layout are each refused. The version check keeps a validly signed older package from
  // passing as the new one.
  for (const std::string& bad : {"vask-desktop 1.0.25 " + target, std::string("vask-desktop 1.0.26 linux-riscv64"),
                                 "vask-desktop 1.0.26 " + target + " ", std::string("timestamp:1 file:pkg")}) {
    auto r = check_trusted_comment(bad, "1.0.26", target);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("signature"), std::string::npos);
  }
}

TEST(UpdateRelease, OnlyAPackageInstallationIsReplaceable) {
  test_support::TempDir dir;
  EXPECT_FALSE(check_package_installation(dir.path()));
  std::filesystem::create_directory(dir.path() / std::string(kPackageFileList));
  EXPECT_FALSE(check_package_installation(dir.path())) << "a folder of that name is not the list";
  // The folder has to go first, since a file cannot be created under a name that a folder still
  // holds.
  std::filesystem::remove(dir.path() / std::string(kPackageFileList));
  dir.write(std::string(kPackageFileList), "vask-desktop\n");
  EXPECT_TRUE(check_package_installation(dir.path()));
}

}  // namespace
