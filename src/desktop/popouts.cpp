#include "desktop/popouts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "desktop/popout_labels.hpp"
#include "platform/application.hpp"
#include "platform/runtime.hpp"

namespace vask {
namespace {

constexpr std::string_view kPopoutTitle = "Vask App";

std::string bad_label(const std::string& label) { return fmt::format("非法弹出窗 label: {}", label); }

}  // namespace

int popout_extent(double requested, int minimum) {
  return platform::clamp_window_extent(std::fmax(requested, static_cast<double>(minimum)));
}

CommandResult desktop_popout_tab(platform::App& app, const PopoutTabArgs& args) {
  if (!is_valid_new_popout_label(args.label)) return std::unexpected(bad_label(args.label));
  if (!is_popout_route(args.route)) return std::unexpected(fmt::format("非法弹出窗路由: {}", args.route));
  CommandResult result = nullptr;
  platform::call_on_main([&] {
    if (platform::Window* existing = app.windows().get(args.label)) {
      // An open pop-out keeps its page, size and place: it only comes back to the front.
      existing->unminimize();
      existing->focus();
      return;
    }
    platform::WindowOptions options;
    options.label = args.label;
    options.title = std::string(kPopoutTitle);
    options.url = fmt::format("{}/index.html{}", app.config().names.app_origin(), args.route);
    options.width = popout_extent(args.width, kPopoutMinWidth);
    options.height = popout_extent(args.height, kPopoutMinHeight);
    options.position = std::pair{platform::clamp_window_position(args.x), platform::clamp_window_position(args.y)};
    options.decorations = false;
    // Opening a pop-out must not take the keyboard from the window the user works in.
    options.focus = false;
    options.file_drop = false;
    auto created = app.windows().create(options);
    if (!created) result = std::unexpected(fmt::format("创建弹出窗失败: {}", created.error()));
  });
  return result;
}

CommandResult desktop_dock_popout(platform::App& app, const LabelArgs& args) {
  if (!is_popout_label(args.label)) return std::unexpected(bad_label(args.label));
  // Closed as a user would close it, on a later turn of the loop, so the window-event hook
  // announces it like any other close.
  platform::post_main([&app, label = args.label] {
    if (platform::Window* window = app.windows().get(label)) window->request_close();
  });
  return nullptr;
}

CommandResult desktop_grab_popout(platform::App& app, const LabelArgs& args) {
  if (!is_popout_label(args.label)) return std::unexpected(bad_label(args.label));
  platform::call_on_main([&] {
    if (platform::Window* window = app.windows().get(args.label)) window->start_drag();
  });
  return nullptr;
}

CommandResult desktop_move_popout(platform::App& app, const MovePopoutArgs& args) {
  if (!is_popout_label(args.label)) return std::unexpected(bad_label(args.label));
  platform::call_on_main([&] {
    if (platform::Window* window = app.windows().get(args.label))
      window->set_position(platform::clamp_window_position(args.x), platform::clamp_window_position(args.y));
  });
  return nullptr;
}

CommandResult desktop_list_popouts(platform::App& app) {
  std::vector<std::string> labels;
  platform::call_on_main([&] {
    for (platform::Window* window : app.windows().all())
      if (is_popout_label(window->label())) labels.push_back(window->label());
  });
  // std::string compares as unsigned bytes, which is the order the page expects.
  std::ranges::sort(labels);
  return nlohmann::ordered_json(labels);
}

}  // namespace vask
