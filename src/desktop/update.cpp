#include "desktop/update.hpp"

#include "platform/application.hpp"

namespace vask {

void start_desktop_updater(platform::App&, bool) {
  // The updater component is registered here for beta and stable once self-update lands.
}

}  // namespace vask
