// The desktop's light/dark preference, read from a stand-in portal. Each test
// has a session bus of its own (OWN_BUS or OWN_KEYRING in CMakeLists.txt), so
// a portal one test serves is never seen by another running beside it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_appearance.h"
#include "stand_in_portal.h"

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
  testing::StandInPortal portal;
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
