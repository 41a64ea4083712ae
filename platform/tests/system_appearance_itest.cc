// The desktop's light/dark preference, read from a stand-in portal on the
// private session bus that the test environment starts.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/system_appearance.h"

namespace kestrove {
namespace {

const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method></interface></node>";

// Serves org.freedesktop.portal.Settings.Read on its own main loop thread,
// answering color-scheme with `scheme` (wrapped twice, as older portals do).
class FakePortal {
 public:
  FakePortal() {
    thread_ = std::thread([this] {
      GMainContext* ctx = g_main_context_new();
      g_main_context_push_thread_default(ctx);
      loop_ = g_main_loop_new(ctx, FALSE);
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) g_variant_unref(r);
      ready_ = true;
      g_main_loop_run(loop_);
      g_dbus_node_info_unref(info);
      g_object_unref(bus);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakePortal() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::atomic<guint32> scheme{1};

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<FakePortal*>(self);
    GVariant* inner = g_variant_new_variant(g_variant_new_uint32(portal->scheme.load()));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
  }
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> ready_{false};
};

bool have_session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(SystemAppearance, NoPortalMeansNoPreference) {
  if (!have_session_bus()) GTEST_SKIP() << "no session bus";
  EXPECT_EQ(read_color_scheme(), ColorScheme::NoPreference);
}

TEST(SystemAppearance, ReadsAndWatchesThePortal) {
  if (!have_session_bus()) GTEST_SKIP() << "no session bus";
  FakePortal portal;
  portal.scheme = 1;
  EXPECT_EQ(read_color_scheme(), ColorScheme::Dark);
  portal.scheme = 2;
  EXPECT_EQ(read_color_scheme(), ColorScheme::Light);
  portal.scheme = 7;
  EXPECT_EQ(read_color_scheme(), ColorScheme::NoPreference);

  std::mutex m;
  std::vector<ColorScheme> seen;
  portal.scheme = 1;
  {
    ColorSchemeWatcher watcher(
        [&](ColorScheme s) {
          std::lock_guard lock(m);
          seen.push_back(s);
        },
        std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    portal.scheme = 2;
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(m);
        if (seen.size() >= 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::lock_guard lock(m);
  // One call per change, not per poll.
  EXPECT_EQ(seen, (std::vector<ColorScheme>{ColorScheme::Dark, ColorScheme::Light}));
}

}  // namespace
}  // namespace kestrove
