#pragma once
// The deep-link component: links of the application's URL schemes given at start, new links
// from the desktop or from a second start, and the desktop's handler entry for the schemes.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/component.hpp"
#include "platform/env.hpp"

namespace platform {

class DeepLinks final : public Component {
 public:
  explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
  std::string name() const override { return "deep-link"; }
  std::expected<void, std::string> initialize(App& app) override;

  // Links of our schemes among the start arguments; nothing when there are none.
  std::optional<std::vector<std::string>> current() const;
  // Writes the desktop entry that hands links of our schemes to this executable into the user's
  // applications folder and makes it the default handler of each scheme through GIO.
  std::expected<void, std::string> register_schemes(const std::string& identifier, const std::string& product_name);
  // Listeners receive a JSON array of URL strings; they may run on any thread.
  void on_open_url(std::function<void(const nlohmann::ordered_json&)> listener);
  // A second start's arguments: exactly one link after the program name becomes the current link
  // and is announced.
  void handle_forwarded_args(const std::vector<std::string>& args);
  // Whether handle_forwarded_args announces a link for these arguments.
  bool announces(const std::vector<std::string>& args) const;

  bool is_our_link(const std::string& text) const;

 private:
  void announce(const std::vector<std::string>& urls);
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
  std::vector<std::function<void(const nlohmann::ordered_json&)>> listeners_;
};

// The handler entry's text: the executable quoted and escaped as the Desktop Entry rules ask, so
// a path with spaces, quotes, '$', '`' or backslashes reaches exec as one argument. ('%' is
// doubled as the rules ask, but GIO checks the program before undoubling it and refuses the entry.)
std::string desktop_handler_entry(const std::string& product_name, const std::string& exe,
                                  const std::vector<std::string>& schemes);

}  // namespace platform
