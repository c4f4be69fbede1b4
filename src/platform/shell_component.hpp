#pragma once
// The child-process component: its page script hands a click on a link that opens a new window
// (target "_blank") to a web, mail or phone address to the desktop's default opener, through the
// component's own command "shell.open". That command opens only such addresses and needs no page
// grant: it is the component acting for the link the user clicked, not a general opener.
#include <functional>
#include <string>

#include "platform/component.hpp"
#include "platform/opener.hpp"

namespace platform {

class ChildProcessComponent final : public Component {
 public:
  // `script_global` is the window property holding the script API the link script calls through;
  // `options` is asked at each opening (the PATH launchers are found in may change at run time).
  ChildProcessComponent(std::string script_global, std::function<OpenerOptions()> options)
      : script_global_(std::move(script_global)), options_(std::move(options)) {}
  std::string name() const override { return "shell"; }
  std::optional<std::string> page_script() const override;
  // Answers "shell.open" {path}; the opener runs on the blocking pool.
  bool api_extension(App& app, const InvokeRequest& request, const Reply& reply) override;

 private:
  std::string script_global_;
  std::function<OpenerOptions()> options_;
};

inline constexpr const char* kShellOpenCommand = "shell.open";

// http:, https:, mailto: and tel: addresses: what the link script may open.
bool is_link_address(std::string_view address);

}  // namespace platform
