#include "desktop/small_commands.hpp"

#include "platform/application.hpp"

namespace vask {

CommandResult desktop_notify(platform::App&, const NotifyArgs&) {
  return std::unexpected(std::string("desktop_notify is not available in this build yet"));
}
CommandResult desktop_open_url(platform::App&, const UrlArgs&) {
  return std::unexpected(std::string("desktop_open_url is not available in this build yet"));
}
CommandResult desktop_copy_text(platform::App&, const TextArgs&) {
  return std::unexpected(std::string("desktop_copy_text is not available in this build yet"));
}
CommandResult desktop_focus_main_window(platform::App&) {
  return std::unexpected(std::string("desktop_focus_main_window is not available in this build yet"));
}
CommandResult desktop_native_view(platform::App&, const NativeViewArgs&) {
  return std::unexpected(std::string("desktop_native_view is not available in this build yet"));
}

}  // namespace vask
