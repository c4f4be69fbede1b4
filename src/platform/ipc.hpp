#pragma once
// IPC between pages and the shell: one script message handler with reply per web view. A message
// counts only when it carries this launch's secret (baked into the script injected into the app's
// own top frame) and comes from a web view showing the app origin.
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app_names.hpp"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace platform {

class Window;

struct InvokeRequest {
  std::string command;
  nlohmann::ordered_json args;  // always an object
  std::string label;            // the asking window, as the shell knows it (never the page's claim)
};

// Answers a call once; callable from any thread (the answer is delivered on the main thread).
using Reply = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;
// Gives false when the command name is unknown; otherwise answers through `reply` now or later.
using InvokeHandler = std::function<bool(const InvokeRequest&, Reply)>;

struct IpcRoutes {
  InvokeHandler invoke;
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  std::function<void(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload)>
      emit_to;
  // Window operations of the asking window, already checked against its grants.
  std::function<std::expected<nlohmann::ordered_json, std::string>(Window&, const std::string& op,
                                                                   const nlohmann::ordered_json& args)>
      window_op;
  std::function<bool(const std::string& label, const std::string& op)> window_op_allowed;
};

// Sends a call's answer to the page, which the script API settles with; main thread only.
void answer_script_message(WebKitScriptMessageReply* reply,
                           const std::expected<nlohmann::ordered_json, std::string>& result);
// The per-launch secret (random, hex).
const std::string& ipc_secret();
// Installs the script API and the message handler into a new web view.
void attach_ipc(Window& window, const std::vector<std::string>& window_operations, const IpcRoutes* routes,
                const AppNames& names);
// The events a window gets about itself, by the names the script API knows them under:
// {resized, scaleChanged, focusChanged}.
nlohmann::ordered_json window_event_names(const AppNames& names);
// The script API text for one window (placeholders filled).
std::string script_api_source(const std::string& label, const std::vector<std::string>& window_operations,
                              const AppNames& names);

}  // namespace platform
