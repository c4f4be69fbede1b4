/*
 * Connects link clicks in a page to the desktop's opener. page_script supplies the listener, which
 * invokes "shell.open" with the link's address; api_extension receives that command, checks the
 * address again and passes it to a pool thread, where the opener may block. The reply is sent from
 * there.
 */
#include "platform/shell_component.hpp"

#include "platform/runtime.hpp"

namespace platform {
namespace {

// The click has to be the page's own: a handler that already took it (preventDefault) keeps it.
constexpr const char* kLinkScript = R"JS((() => {
  "use strict";
  const pattern = /^(https?:\/\/|mailto:|tel:)/;
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || !(e.target instanceof Element)) return;
    const link = e.target.closest("a[href]");
    if (!link || !document.body || !document.body.contains(link) || link.target.toLowerCase() !== "_blank") return;
    const address = typeof link.href === "string" ? link.href : "";
    if (!pattern.test(address)) return;
    const shell = window[@SCRIPT_GLOBAL@];
    if (!shell) return;
    e.preventDefault();
    shell.invoke("shell.open", { path: address }).catch((error) => console.error("shell.open", error));
  });
})();)JS";

}  // namespace

bool is_link_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://") || address.starts_with("mailto:") ||
         address.starts_with("tel:");
}

std::optional<std::string> ChildProcessComponent::page_script() const {
  std::string script(kLinkScript);
  const std::string_view placeholder = "@SCRIPT_GLOBAL@";
  // Dumping the name as JSON yields a quoted, escaped literal: a global named "api" becomes
  // window["api"]. The placeholder must stay in the script, or replace throws.
  script.replace(script.find(placeholder), placeholder.size(), nlohmann::ordered_json(script_global_).dump());
  return script;
}

bool ChildProcessComponent::api_extension(App&, const InvokeRequest& request, const Reply& reply) {
  // False leaves the command to others; true means a reply has been or will be given.
  if (request.command != kShellOpenCommand) return false;
  auto path = request.args.find("path");
  if (path == request.args.end() || !path->is_string()) {
    reply(std::unexpected(std::string("shell.open: `path` must be a string")));
    return true;
  }
  std::string address = path->get<std::string>();
  // Repeated here because a script can invoke the command directly, without the link listener.
  if (!is_link_address(address)) {
    reply(std::unexpected("shell.open: only web, mail and phone addresses are opened: " + address));
    return true;
  }
  OpenerOptions options = options_ ? options_() : OpenerOptions{};
  run_blocking([address = std::move(address), options = std::move(options), reply] {
    auto opened = open_with_default_opener(address, options);
    if (opened)
      reply(nlohmann::ordered_json());
    else
      reply(std::unexpected(opened.error()));
  });
  return true;
}

}  // namespace platform
