#pragma once
// A GError becomes the one text a failure gives.
#include <glib.h>

#include <string>
#include <string_view>

namespace platform {

// The error's message, or `fallback` when the call gave no error.
inline std::string error_text(const GError* error, std::string_view fallback) {
  return error ? std::string(error->message) : std::string(fallback);
}

}  // namespace platform
