/*
 * Reads the desktop's dark or light preference from the settings portal over D-Bus and watches it
 * by polling. read_color_scheme makes one blocking call and turns every failure into NoPreference.
 * ColorSchemeWatcher repeats it on its own thread until stop_, guarded by mutex_, is set.
 */
#include "platform/system_appearance.h"

#include <gio/gio.h>

#include <optional>

namespace kestrove {
namespace {

constexpr int kCallTimeoutMs = 1000;

// The portal wraps the value in one or two variants depending on its version.
std::optional<guint32> unwrap_uint32(GVariant* v) {
  // Takes a reference of its own, so each step can release `cur` while the caller keeps v.
  GVariant* cur = g_variant_ref(v);
  // Allows up to three wrappers: a number inside two variants is reached at depth 2.
  for (int depth = 0; depth < 4; ++depth) {
    if (g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32)) {
      guint32 out = g_variant_get_uint32(cur);
      g_variant_unref(cur);
      return out;
    }
    if (!g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT)) break;
    GVariant* inner = g_variant_get_variant(cur);
    g_variant_unref(cur);
    cur = inner;
  }
  g_variant_unref(cur);
  return std::nullopt;
}

}  // namespace

ColorScheme read_color_scheme() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return ColorScheme::NoPreference;
  }
  // The shared session connection would otherwise raise SIGTERM when the bus
  // goes away, ending the program in the middle of whatever it was writing.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return ColorScheme::NoPreference;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<guint32> scheme = value ? unwrap_uint32(value) : std::nullopt;
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  // An empty result equals neither number, so it ends as NoPreference along with any other value.
  if (scheme == 1u) return ColorScheme::Dark;
  if (scheme == 2u) return ColorScheme::Light;
  return ColorScheme::NoPreference;
}

ColorSchemeWatcher::ColorSchemeWatcher(std::function<void(ColorScheme)> on_change,
                                       std::chrono::milliseconds interval) {
  thread_ = std::thread([this, on_change = std::move(on_change), interval] {
    // Starts empty so that the first reading is reported, even when it is NoPreference.
    std::optional<ColorScheme> last;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      // Unlocked during the reading and the callback, so the destructor can set stop_ meanwhile;
      // the wait below tests it before sleeping.
      lock.unlock();
      const ColorScheme now = read_color_scheme();
      if (now != last) {
        last = now;
        on_change(now);
      }
      lock.lock();
      wake_.wait_for(lock, interval, [this] { return stop_; });
    }
  });
}

// Joining waits for a reading or callback in progress, so on_change never runs after destruction.
// The callback must not destroy the watcher, as a thread can't join itself.
ColorSchemeWatcher::~ColorSchemeWatcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace kestrove
