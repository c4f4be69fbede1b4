/*
 * Maps operation names to small handlers that check the JSON arguments, call one Window method and
 * turn its result into JSON. run_window_operation looks the name up in a constant table, whose
 * entries are mostly templates instantiated with the method to call. Bad arguments and unknown
 * names come back as error text and never reach the window.
 */
#include "platform/window_operations.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/window.hpp"

namespace platform {
namespace {

using json = nlohmann::ordered_json;
using Result = std::expected<json, std::string>;
using Operation = Result (*)(Window&, std::string_view op, const json& args);

// Gives nothing when the arguments are no array, too short or of another type at that place; a
// numeric string such as "12" is not converted.
std::optional<double> number_arg(const json& args, size_t i) {
  if (!args.is_array() || args.size() <= i || !args[i].is_number()) return std::nullopt;
  return args[i].get<double>();
}

// Builds texts such as "window.set_size: expected two numbers"; `why` brings its own separator.
std::string refusal(std::string_view op, std::string_view why) {
  return "window." + std::string(op) + std::string(why);
}

// Acts and answers null.
template <auto act>
Result act_on(Window& w, std::string_view, const json&) {
  (w.*act)();
  // Null says only that the call was made: after "close" the hook may have kept the window. If it
  // was closed, the object still exists here, because its deletion waits for the main loop.
  return json();
}

// Takes one boolean.
template <auto set>
Result set_flag(Window& w, std::string_view op, const json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_boolean())
    return std::unexpected(refusal(op, ": expected a boolean"));
  (w.*set)(args[0].get<bool>());
  return json();
}

// Takes two numbers, each made a window coordinate by `clamp`.
template <auto set, int (*clamp)(double)>
Result set_pair(Window& w, std::string_view op, const json& args) {
  // Both are read before anything is applied, so one bad number changes nothing. For set_size,
  // [1e9, 0] becomes 32767 by 1.
  auto a = number_arg(args, 0), b = number_arg(args, 1);
  if (!a || !b) return std::unexpected(refusal(op, ": expected two numbers"));
  (w.*set)(clamp(*a), clamp(*b));
  return json();
}

// Answers what the window says.
template <auto get>
Result answer(Window& w, std::string_view, const json&) {
  // Parentheses matter: with braces the JSON library could wrap the value in an array. Position
  // and Size are converted by their to_json functions.
  return json((w.*get)());
}

template <bool value>
Result constant(Window&, std::string_view, const json&) {
  // Ignores the window and the arguments, so the answer stays the same whatever was set before.
  return value;
}

Result is_decorated(Window& w, std::string_view, const json&) {
  return static_cast<bool>(gtk_window_get_decorated(w.gtk()));
}
Result is_resizable(Window& w, std::string_view, const json&) {
  return static_cast<bool>(gtk_window_get_resizable(w.gtk()));
}

Result theme(Window&, std::string_view, const json&) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  // Follows GTK's application-wide dark preference, so every window gets the same answer.
  return dark ? "dark" : "light";
}

constexpr auto kOperations = std::to_array<std::pair<std::string_view, Operation>>({
    {"close", act_on<&Window::request_close>},
    {"minimize", act_on<&Window::minimize>},
    {"unminimize", act_on<&Window::unminimize>},
    {"maximize", act_on<&Window::maximize>},
    {"unmaximize", act_on<&Window::unmaximize>},
    {"toggle_maximize", act_on<&Window::toggle_maximize>},
    // What a double click on a drag region asks for.
    {"internal_toggle_maximize", act_on<&Window::toggle_maximize>},
    {"show", act_on<&Window::show>},
    {"hide", act_on<&Window::hide>},
    {"set_focus", act_on<&Window::focus>},
    {"request_user_attention", act_on<&Window::request_attention>},
    {"start_dragging", act_on<&Window::start_drag>},
    {"set_fullscreen", set_flag<&Window::set_fullscreen>},
    {"set_always_on_top", set_flag<&Window::set_keep_above>},
    {"set_position", set_pair<&Window::set_position, clamp_window_position>},
    {"set_size", set_pair<&Window::set_size, clamp_window_extent>},
    {"outer_position", answer<&Window::outer_position>},
    {"inner_position", answer<&Window::inner_position>},
    {"outer_size", answer<&Window::outer_size>},
    {"inner_size", answer<&Window::inner_size>},
    {"scale_factor", answer<&Window::scale_factor>},
    {"is_maximized", answer<&Window::is_maximized>},
    {"is_minimized", answer<&Window::is_minimized>},
    {"is_fullscreen", answer<&Window::is_fullscreen>},
    {"is_focused", answer<&Window::is_focused>},
    {"is_visible", answer<&Window::is_visible>},
    {"is_decorated", is_decorated},
    {"is_resizable", is_resizable},
    {"is_always_on_top", constant<false>},
    {"is_closable", constant<true>},
    {"is_maximizable", constant<true>},
    {"is_minimizable", constant<true>},
    {"is_enabled", constant<true>},
    {"title", answer<&Window::title>},
    {"theme", theme},
});

}  // namespace

// Compares `op` with the first member of each pair, exactly and with case. The lookup is linear,
// which is enough for a table this short.
Result run_window_operation(Window& window, std::string_view op, const json& args) {
  auto it = std::ranges::find(kOperations, op, &std::pair<std::string_view, Operation>::first);
  if (it == kOperations.end()) return std::unexpected(refusal(op, " is not supported"));
  return it->second(window, op, args);
}

}  // namespace platform
