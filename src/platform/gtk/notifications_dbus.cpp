#include "platform/gtk/notifications_dbus.h"

#include <gio/gio.h>

#include <climits>

namespace pivlo::platform::gtk {

bool notify_over_dbus(const DesktopNotification& notification, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  // The shared session connection; GDBus keeps it alive and is safe to use from any thread.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!notification.app_identifier.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notification.app_identifier.c_str()));
  }
  if (notification.sound_name && !notification.sound_name->empty()) {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(notification.sound_name->c_str()));
  }
  const gchar* const no_actions[] = {nullptr};
  GVariant* parameters =
      g_variant_new("(susss^asa{sv}i)", notification.app_name.c_str(), 0u, "",
                    notification.title.c_str(), notification.body.c_str(), no_actions, &hints, -1);

  const auto millis = timeout.count();
  const int timeout_ms = millis <= 0 ? 1 : millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace pivlo::platform::gtk
