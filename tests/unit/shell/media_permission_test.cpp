// The app's page may record sound and nothing else; no other page may use a capture device.
#include <gtest/gtest.h>

#include <string>

#include "platform/media_permission.hpp"

namespace {

using platform::MediaDecision;
using platform::MediaRequest;

constexpr std::string_view kOrigin = "app-scheme://app-host";

struct Case {
  const char* name;
  MediaRequest request;
  std::string view_uri;
  MediaDecision expected;
};

// Flags left out keep the defaults of MediaRequest; the "nothing named" row passes a request with
// every flag at its default and expects Deny.
const MediaRequest kAudio{.audio = true};
const MediaRequest kVideo{.video = true};
const MediaRequest kAudioVideo{.audio = true, .video = true};
const MediaRequest kDisplay{.video = true, .display = true};
// Sets audio and display but not video, so a rule that granted audio whenever video is absent
// would fail this row; display has to be checked by itself.
const MediaRequest kDisplayWithAudio{.audio = true, .display = true};

TEST(MediaPermission, GrantsOnlySoundToTheAppsOwnPage) {
  const std::string page = std::string(kOrigin) + "/index.html";
  const Case cases[] = {
      {"audio, app page", kAudio, page, MediaDecision::Grant},
      {"audio, app page with route and query", kAudio, std::string(kOrigin) + "/agent?x=1#y", MediaDecision::Grant},
      {"audio, bare app origin", kAudio, std::string(kOrigin), MediaDecision::Grant},
      {"video, app page", kVideo, page, MediaDecision::Deny},
      {"audio and video, app page", kAudioVideo, page, MediaDecision::Deny},
      {"display, app page", kDisplay, page, MediaDecision::Deny},
      {"display with sound, app page", kDisplayWithAudio, page, MediaDecision::Deny},
      {"nothing named, app page", MediaRequest{}, page, MediaDecision::Deny},
      {"audio, other site", kAudio, "https://example.com/", MediaDecision::Deny},
      {"audio, host that extends the app host", kAudio, "app-scheme://app-hostile/index.html", MediaDecision::Deny},
      {"audio, app host as a subdomain", kAudio, "app-scheme://app-host.example.com/", MediaDecision::Deny},
      {"audio, app host on the web's scheme", kAudio, "http://app-host/index.html", MediaDecision::Deny},
      {"audio, no page yet", kAudio, "", MediaDecision::Deny},
      {"audio, blank page", kAudio, "about:blank", MediaDecision::Deny},
      {"video, other site", kVideo, "https://example.com/", MediaDecision::Deny},
  };
  for (const auto& c : cases) {
    // The name tells which row failed, and EXPECT_EQ lets the remaining rows run after a mismatch.
    EXPECT_EQ(platform::decide_user_media(c.request, c.view_uri, kOrigin), c.expected) << c.name;
  }
}

}  // namespace
