// The desktop's light/dark preference, read from a stand-in portal. Each test
// has a session bus of its own (OWN_BUS or OWN_KEYRING in CMakeLists.txt), so
// a portal one test serves is never seen by another running beside it.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_appearance.h"

namespace kestrove {
namespace {

// How long a test waits: far more than it needs on an idle machine, enough
// for one loaded by a full parallel test run and a compile.
constexpr std::chrono::seconds kPatience{60};

// Calls `done` every 10 ms until it returns true or kPatience has passed;
// returns whether it did.
template <class Done>
bool wait_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method></interface></node>";

// Serves org.freedesktop.portal.Settings.Read on its own main loop thread,
// answering color-scheme with `scheme` (wrapped twice, as older portals do).
// `serving()` says whether it owns the portal's name; if not, `problem()`
// says why.
class FakePortal {
 public:
  FakePortal() {
    thread_ = std::thread([this] { serve(); });
    const bool settled = wait_until([this] {
      std::lock_guard lock(mutex_);
      return settled_;
    });
    if (!settled) {
      std::lock_guard lock(mutex_);
      problem_ = "it had not asked for the portal's name after " +
                 std::to_string(kPatience.count()) + " s";
    }
  }
  ~FakePortal() {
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
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint32 answer = 0;
    if (bus != nullptr) {
      static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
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
    auto* portal = static_cast<FakePortal*>(self);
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

// Set by scripts/isolated when the session bus is this test's own: a
// stand-in portal on a desktop's real bus would be wrong, and the real
// portal would answer the first test.
#define REQUIRE_OWN_BUS()                                                        \
  do {                                                                           \
    if (std::getenv("QC_TEST_BUS") == nullptr)                                   \
      GTEST_SKIP() << "needs a session bus of its own (scripts/isolated --bus, " \
                      "OWN_BUS in CMakeLists.txt)";                              \
  } while (0)

TEST(SystemAppearance, NoPortalMeansNoPreference) {
  REQUIRE_OWN_BUS();
  EXPECT_EQ(read_color_scheme(), ColorScheme::NoPreference);
}

TEST(SystemAppearance, ReadsAndWatchesThePortal) {
  REQUIRE_OWN_BUS();
  FakePortal portal;
  ASSERT_TRUE(portal.serving()) << "the stand-in portal is not on the bus: " << portal.problem();
  portal.scheme = 1;
  EXPECT_EQ(read_color_scheme(), ColorScheme::Dark);
  portal.scheme = 2;
  EXPECT_EQ(read_color_scheme(), ColorScheme::Light);
  portal.scheme = 7;
  EXPECT_EQ(read_color_scheme(), ColorScheme::NoPreference);

  std::mutex m;
  std::vector<ColorScheme> seen;
  const auto seen_count = [&] {
    std::lock_guard lock(m);
    return seen.size();
  };
  portal.scheme = 1;
  {
    ColorSchemeWatcher watcher(
        [&](ColorScheme s) {
          std::lock_guard lock(m);
          seen.push_back(s);
        },
        std::chrono::milliseconds(20));
    EXPECT_TRUE(wait_until([&] { return seen_count() >= 1; }))
        << "the watcher reported no first answer within " << kPatience.count() << " s";
    // A few polls of an unchanged answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    portal.scheme = 2;
    EXPECT_TRUE(wait_until([&] { return seen_count() >= 2; }))
        << "the watcher reported no change within " << kPatience.count() << " s";
  }
  std::lock_guard lock(m);
  // One call per change, not per poll.
  EXPECT_EQ(seen, (std::vector<ColorScheme>{ColorScheme::Dark, ColorScheme::Light}));
}

}  // namespace
}  // namespace kestrove
