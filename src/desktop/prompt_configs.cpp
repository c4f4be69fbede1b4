#include "desktop/prompt_configs.hpp"

#include "platform/application.hpp"

namespace vask {

CommandResult desktop_read_prompt_config(platform::App&, const PromptNameArgs&) {
  return std::unexpected(std::string("desktop_read_prompt_config is not available in this build yet"));
}
CommandResult desktop_write_prompt_config(platform::App&, const PromptWriteArgs&) {
  return std::unexpected(std::string("desktop_write_prompt_config is not available in this build yet"));
}

}  // namespace vask
