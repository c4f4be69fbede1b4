// Prints the shell's half of its contract with the web interface, as JSON: every command row (its
// name and where it runs), every event the shell emits, and the events a window gets about
// itself. check-contract.mjs holds it against the web interface's own lists.
#include <iostream>

#include <nlohmann/json.hpp>

#include "app_manifest.hpp"
#include "commands.hpp"
#include "core/events.hpp"
#include "platform/ipc.hpp"

int main() {
  nlohmann::ordered_json contract;
  contract["commands"] = nlohmann::ordered_json::array();
  for (const auto& row : vask::command_rows())
    contract["commands"].push_back({{"name", row.name}, {"mode", vask::command_mode_name(row.mode)}});
  contract["events"] = vask::events::kShellEvents;
  contract["windowEvents"] = platform::window_event_names(vask::manifest::app_names());
  std::cout << contract.dump(2) << '\n';
  return 0;
}
