#pragma once
// The platform's ready-made components that the shell registers. Their operations are reached
// through the shell's own commands; no page is granted them directly.
#include "platform/component.hpp"
#include "platform/dialogs.hpp"
#include "platform/shell_component.hpp"

namespace platform {

class NotificationsComponent final : public Component {
 public:
  std::string name() const override { return "notification"; }
};

}  // namespace platform
