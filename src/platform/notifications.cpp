#include "platform/notifications.hpp"

#include <gio/gio.h>

namespace platform {

std::expected<uint32_t, std::string> send_notification(const Notification& n) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (n.sound_name) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound_name->c_str()));
  if (n.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.icon.c_str(), n.summary.c_str(), n.body.c_str(),
                    nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!result) {
    std::string message = error ? error->message : "notification failed";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  guint32 id = 0;
  g_variant_get(result, "(u)", &id);
  g_variant_unref(result);
  return id;
}

}  // namespace platform
