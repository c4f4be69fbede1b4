#include "platform/notifications.hpp"

#include <gio/gio.h>

#include "platform/glib_error.hpp"

namespace platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

// Whether the server reads a body as markup (links, images): "body-markup" among its
// capabilities. A server whose capabilities cannot be read is taken to read markup, since escaped
// text shown as it is costs only looks, while markup read from plain text can fetch and link.
bool reads_body_markup(GDBusConnection* bus) {
  g_autoptr(GVariant) result =
      g_dbus_connection_call_sync(bus, kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!result) return true;
  g_autoptr(GVariantIter) capabilities = nullptr;
  g_variant_get(result, "(as)", &capabilities);
  const char* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability))
    if (g_str_equal(capability, "body-markup")) return true;
  return false;
}

}  // namespace

std::expected<uint32_t, std::string> send_notification(const Notification& n) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::unexpected(error_text(error, "no session bus"));

  g_autofree char* escaped = reads_body_markup(bus) ? g_markup_escape_text(n.body.c_str(), -1) : nullptr;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (n.sound_name) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound_name->c_str()));
  if (n.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_autoptr(GVariant) result = g_dbus_connection_call_sync(
      bus, kName, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.icon.c_str(), n.summary.c_str(),
                    escaped ? escaped : n.body.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!result) return std::unexpected(error_text(error, "notification failed"));
  guint32 id = 0;
  g_variant_get(result, "(u)", &id);
  return id;
}

}  // namespace platform
