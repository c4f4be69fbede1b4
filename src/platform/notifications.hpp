#pragma once
// Desktop notifications over org.freedesktop.Notifications on the session bus.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace platform {

struct Notification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::string icon;                       // an icon name or file path; empty for none
  std::optional<std::string> sound_name;  // the "sound-name" hint
  bool suppress_sound = false;            // the "suppress-sound" hint
};

// Sends one notification and gives the server's id. Blocking (one bus round trip); call it off the
// main thread when the caller must not wait.
std::expected<uint32_t, std::string> send_notification(const Notification& notification);

}  // namespace platform
