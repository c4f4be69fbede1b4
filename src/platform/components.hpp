#pragma once
// The platform's ready-made components that the shell registers. Their operations are reached
// through the shell's own commands; no page is granted them directly.
#include "platform/component.hpp"

namespace platform {

class DialogsComponent final : public Component {
 public:
  std::string name() const override { return "dialog"; }
};

class ChildProcessComponent final : public Component {
 public:
  std::string name() const override { return "shell"; }
};

class NotificationsComponent final : public Component {
 public:
  std::string name() const override { return "notification"; }
};

}  // namespace platform
