#pragma once
// Desktop notifications over org.freedesktop.Notifications on the session bus.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace platform {

struct Notification {
  std::string app_name;
  std::string summary;                    // plain text, as the protocol has it
  std::string body;                       // plain text: escaped for servers that read markup
  std::string icon;                       // an icon name or file path; empty for none
  std::optional<std::string> sound_name;  // the "sound-name" hint
  bool suppress_sound = false;            // the "suppress-sound" hint
};

// Sends one notification and gives the server's id. Blocking (two bus round trips: the server's
// capabilities, then the notification); call it off the main thread when the caller must not wait.
std::expected<uint32_t, std::string> send_notification(const Notification& notification);

}  // namespace platform
