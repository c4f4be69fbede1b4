#include "desktop/small_commands.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include "desktop/windows.hpp"
#include "platform/application.hpp"
#include "platform/clipboard.hpp"
#include "platform/env.hpp"
#include "platform/notifications.hpp"
#include "services/sidecar_env.hpp"

namespace vask {

platform::OpenerOptions desktop_opener_options() {
  const auto& env = platform::process_env();
  // Our own links go to the handler registered for them: the deep-link schemes, and the one that
  // invitation links carry.
  return platform::OpenerOptions{
      shell_path(), child_environment(env, {}), platform::running_on_wsl(env), {"vask", "tond", "vaskapp"}};
}

std::string expand_home_prefix(std::string_view target, const platform::EnvSnapshot& env) {
  if (target != "~" && !target.starts_with("~/")) return std::string(target);
  std::string home;
  if (auto from_env = env.raw("HOME"); from_env && !from_env->empty()) {
    home = *from_env;
  } else if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) {
    home = account->pw_dir;
  }
  // Without any home the target stays as given, and the opener's checks refuse it.
  if (home.empty()) return std::string(target);
  return home + std::string(target.substr(1));
}

CommandResult native_view_answer(std::string_view operation) {
  if (operation != "capabilities") return std::unexpected(std::string("native_view_not_supported_on_this_platform"));
  nlohmann::ordered_json capabilities;
  capabilities["cookies"] = false;
  capabilities["native"] = false;
  capabilities["persistentStorage"] = false;
  return capabilities;
}

CommandResult desktop_notify(platform::App& app, const NotifyArgs& args) {
  // subtitle, sessionId, state and tag are accepted and not shown.
  platform::Notification notification;
  notification.app_name = app.config().product_name;
  notification.summary = args.title;
  notification.body = args.body;
  notification.sound_name = "message-new-instant";
  if (auto sent = platform::send_notification(notification); !sent)
    return std::unexpected(fmt::format("发送系统通知失败: {}", sent.error()));
  return nullptr;
}

CommandResult desktop_open_url(platform::App&, const UrlArgs& args) {
  // No launcher expands "~", so the folder buttons' home-relative paths are expanded here, before
  // the opener checks the result like any other path.
  const std::string target = expand_home_prefix(args.url, platform::process_env());
  if (auto opened = platform::open_with_default_opener(target, desktop_opener_options()); !opened)
    return std::unexpected(fmt::format("打开系统浏览器失败: {}", opened.error()));
  return nullptr;
}

CommandResult desktop_copy_text(platform::App&, const TextArgs& args) {
  auto copied = platform::set_clipboard_text(args.text);
  if (copied) return nullptr;
  if (copied.error().step == platform::ClipboardError::Step::Open)
    return std::unexpected(fmt::format("剪贴板初始化失败: {}", copied.error().message));
  return std::unexpected(fmt::format("写入剪贴板失败: {}", copied.error().message));
}

CommandResult desktop_focus_main_window(platform::App& app) {
  if (auto focused = focus_main_window(app); !focused)
    return std::unexpected(fmt::format("聚焦 Vask 主窗口失败: {}", focused.error()));
  return nullptr;
}

CommandResult desktop_native_view(platform::App&, const NativeViewArgs& args) {
  return native_view_answer(args.operation);
}

}  // namespace vask
