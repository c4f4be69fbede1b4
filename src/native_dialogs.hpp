#pragma once
// Holds the dialog component and passes everything through except its page script, which it
// never injects: pages keep the web view's own alert and confirm boxes. The file dialogs stay
// reachable through dialogs().
#include "platform/dialogs.hpp"

namespace vask {

class NativeDialogs final : public platform::Component {
 public:
  std::string name() const override;
  std::expected<void, std::string> initialize(platform::App& app) override;
  std::optional<std::string> page_script() const override { return std::nullopt; }
  std::optional<platform::ScopedScript> page_script_scoped() const override { return std::nullopt; }
  void window_created(platform::Window& w) override;
  void webview_created(platform::Window& w) override;
  bool navigation(platform::Window& w, const std::string& url) override;
  void page_load(platform::Window& w, bool finished) override;
  void on_event(platform::App& app, platform::RunEvent event) override;
  bool api_extension(platform::App& app, const platform::InvokeRequest& request, const platform::Reply& reply) override;

  const platform::DialogsComponent& dialogs() const { return inner_; }

 private:
  platform::DialogsComponent inner_;
};

}  // namespace vask
