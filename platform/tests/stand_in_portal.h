#pragma once
// A stand-in for the desktop portal's Settings interface on the test's own
// session bus: it answers org.freedesktop.appearance color-scheme with the
// value the test sets (0 no preference, 1 dark, 2 light). Only for tests
// that have a bus of their own (OWN_BUS).

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace kestrove::testing {

// How long the stand-in waits to own the portal's name.
inline constexpr std::chrono::seconds kPortalPatience{60};

inline constexpr const char* kPortalIntrospection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method></interface></node>";

// Serves org.freedesktop.portal.Settings.Read on its own main loop thread,
// answering color-scheme with `scheme` (wrapped twice, as older portals do).
// `serving()` says whether it owns the portal's name; if not, `problem()`
// says why.
class StandInPortal {
 public:
  StandInPortal() {
    thread_ = std::thread([this] { serve(); });
    const auto deadline = std::chrono::steady_clock::now() + kPortalPatience;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        settled = settled_;
      }
      if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!settled) {
      std::lock_guard lock(mutex_);
      problem_ = "it had not asked for the portal's name after " +
                 std::to_string(kPortalPatience.count()) + " s";
    }
  }
  ~StandInPortal() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Queued on the loop's context, so it is not lost if the loop has not
      // started running yet.
      if (ctx_ != nullptr) {
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
              g_main_loop_quit(static_cast<GMainLoop*>(loop));
              return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, ctx_);
        g_source_unref(quit);
      }
    }
    thread_.join();
  }
  bool serving() {
    std::lock_guard lock(mutex_);
    return serving_;
  }
  std::string problem() {
    std::lock_guard lock(mutex_);
    return problem_;
  }
  std::atomic<guint32> scheme{1};

 private:
  void serve() {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalIntrospection, nullptr);
    guint32 answer = 0;
    if (bus != nullptr) {
      static const GDBusInterfaceVTable vtable = {&StandInPortal::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      // DO_NOT_QUEUE: the name now or not at all.
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      if (r != nullptr) {
        g_variant_get(r, "(u)", &answer);
        g_variant_unref(r);
      }
    }
    bool run = false;
    {
      std::lock_guard lock(mutex_);
      if (error != nullptr) {
        problem_ = error->message;
      } else if (answer != 1) {
        problem_ = "RequestName answered " + std::to_string(answer) + ", not primary owner";
      } else {
        serving_ = true;
      }
      settled_ = true;
      run = serving_ && !stopping_;
      if (run) {
        ctx_ = ctx;
        loop_ = loop;
      }
    }
    g_clear_error(&error);
    if (run) g_main_loop_run(loop);
    g_dbus_node_info_unref(info);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<StandInPortal*>(self);
    GVariant* inner = g_variant_new_variant(g_variant_new_uint32(portal->scheme.load()));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
  }

  std::thread thread_;
  std::mutex mutex_;
  bool settled_ = false;
  bool serving_ = false;
  bool stopping_ = false;
  std::string problem_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

}  // namespace kestrove::testing
