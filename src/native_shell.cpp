/*
 * Both script getters draw on the inner component's scoped script, the plain one wrapping its
 * source and the scoped one reusing that result.
 */
#include "native_shell.hpp"

namespace vask {

std::string top_frame_only(std::string_view script) {
  return "if (window.top === window.self) { " + std::string(script) + " }";
}

std::optional<std::string> NativeShell::page_script() const {
  auto scoped = inner_->page_script_scoped();
  if (!scoped) return std::nullopt;
  return top_frame_only(scoped->source);
}

std::optional<platform::ScopedScript> NativeShell::page_script_scoped() const {
  auto script = page_script();
  if (!script) return std::nullopt;
  // The flag is true whatever inner_ had set.
  return platform::ScopedScript{std::move(*script), true};
}

}  // namespace vask
