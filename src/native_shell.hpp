#pragma once
// Holds the child-process component and passes everything through, except that its page script
// runs only in the top-level document: frames inside a page (mini-apps) are left alone.
#include <memory>
#include <string>
#include <string_view>

#include "platform/component.hpp"

namespace vask {

// The script placed into "if (window.top === window.self) { … }".
std::string top_frame_only(std::string_view script);

class NativeShell final : public platform::Component {
 public:
  explicit NativeShell(std::unique_ptr<platform::Component> inner) : inner_(std::move(inner)) {}

  std::string name() const override { return inner_->name(); }
  std::expected<void, std::string> initialize(platform::App& app) override { return inner_->initialize(app); }
  std::optional<std::string> page_script() const override;
  std::optional<platform::ScopedScript> page_script_scoped() const override;
  void window_created(platform::Window& w) override { inner_->window_created(w); }
  void webview_created(platform::Window& w) override { inner_->webview_created(w); }
  bool navigation(platform::Window& w, const std::string& url) override { return inner_->navigation(w, url); }
  void page_load(platform::Window& w, bool finished) override { inner_->page_load(w, finished); }
  void on_event(platform::App& app, platform::RunEvent event) override { inner_->on_event(app, event); }
  bool api_extension(platform::App& app, const platform::InvokeRequest& request,
                     const platform::Reply& reply) override {
    return inner_->api_extension(app, request, reply);
  }

 private:
  std::unique_ptr<platform::Component> inner_;
};

}  // namespace vask
