#include "theme/time_text.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrove::gui {
namespace {

// Central European time written as a POSIX rule, so no zone database is
// needed: UTC+1, summer time UTC+2 from the last Sunday of March 02:00 to the
// last Sunday of October 03:00. In 2026 the changes fall on 29 March and
// 25 October. The tests run before any thread starts.
class LocalZone : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* old = getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  static void TearDownTestSuite() {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static Timestamp at(const char* rfc3339) {
    auto parsed = parse_rfc3339(rfc3339);
    EXPECT_TRUE(parsed.has_value()) << rfc3339;
    return parsed ? parsed->instant : Timestamp{};
  }

 private:
  static inline bool had_tz_ = false;
  static inline std::string old_tz_;
};

struct RelCase {
  const char* now;
  const char* then;
  const char* expected;
};

TEST_F(LocalZone, RelativeTimeText) {
  const RelCase cases[] = {
      // An afternoon: Tuesday 10 March 2026, 15:00 local.
      {"2026-03-10T15:00:00+01:00", "2026-03-10T14:59:01+01:00", "Just now"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T14:59:00+01:00", "1 minute ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T14:58:01+01:00", "1 minute ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T14:58:00+01:00", "2 minutes ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T14:00:01+01:00", "59 minutes ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T14:00:00+01:00", "1 hour ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T13:00:01+01:00", "1 hour ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T13:00:00+01:00", "2 hours ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T13:30:00Z", "30 minutes ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T06:00:00Z", "8 hours ago"},
      {"2026-03-10T15:00:00+01:00", "2026-03-09T08:00:00+01:00", "Yesterday at 8:00 AM"},
      {"2026-03-10T15:00:00+01:00", "2026-03-07T09:41:00+01:00", "Saturday at 9:41 AM"},
      {"2026-03-10T15:00:00+01:00", "2026-03-04T15:00:01+01:00", "Wednesday at 3:00 PM"},
      {"2026-03-10T15:00:00+01:00", "2026-03-04T15:00:00+01:00", "Mar 4, 2026"},
      {"2026-03-10T15:00:00+01:00", "2025-12-25T12:00:00+01:00", "Dec 25, 2025"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T15:00:01+01:00", "Mar 10, 2026"},
      {"2026-03-10T15:00:00+01:00", "2026-03-10T15:00:00.5+01:00", "Just now"},
      // Around local midnight (UTC is still on the day before).
      {"2026-03-10T00:30:00+01:00", "2026-03-09T23:50:00+01:00", "40 minutes ago"},
      {"2026-03-10T00:30:00+01:00", "2026-03-09T22:00:00+01:00", "Yesterday at 10:00 PM"},
      {"2026-03-10T00:10:00+01:00", "2026-03-09T00:05:00+01:00", "Yesterday at 12:05 AM"},
      {"2026-03-10T00:10:00+01:00", "2026-03-09T12:05:00+01:00", "Yesterday at 12:05 PM"},
      {"2026-03-10T00:10:00+01:00", "2026-03-08T23:59:00+01:00", "Sunday at 11:59 PM"},
      // Across the spring change (29 March, 02:00 CET -> 03:00 CEST): a time
      // keeps the offset in force at that time, not today's.
      {"2026-03-29T12:00:00+02:00", "2026-03-28T22:30:00Z", "Yesterday at 11:30 PM"},
      {"2026-03-29T12:00:00+02:00", "2026-03-29T00:30:00Z", "9 hours ago"},
      {"2026-03-31T10:00:00+02:00", "2026-03-27T08:15:00Z", "Friday at 9:15 AM"},
      {"2026-03-29T03:10:00+02:00", "2026-03-29T01:55:00+01:00", "15 minutes ago"},
      // Across the autumn change (25 October, 03:00 CEST -> 02:00 CET).
      {"2026-10-26T09:00:00+01:00", "2026-10-25T00:30:00Z", "Yesterday at 2:30 AM"},
      {"2026-10-25T02:10:00+01:00", "2026-10-25T02:50:00+02:00", "20 minutes ago"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.now) + " / " + c.then);
    EXPECT_EQ(relative_time_text(c.then, at(c.now)), c.expected);
  }
}

TEST_F(LocalZone, UnreadableTextsComeBackUnchanged) {
  const Timestamp now = at("2026-03-10T15:00:00+01:00");
  for (const char* text : {"", "2026-03-10", "yesterday", "2026-03-10T15:00:00"}) {
    EXPECT_EQ(relative_time_text(text, now), text);
    EXPECT_EQ(local_date_time_text(text), text);
    EXPECT_EQ(local_day_number(text, now), std::nullopt);
  }
}

TEST_F(LocalZone, LocalDateTimeText) {
  EXPECT_EQ(local_date_time_text("2026-03-07T09:05:00+01:00"), "7 Mar 2026, 09:05");
  EXPECT_EQ(local_date_time_text("2026-03-07T08:05:59.9Z"), "7 Mar 2026, 09:05");
  EXPECT_EQ(local_date_time_text("2026-07-01T23:30:00Z"), "2 Jul 2026, 01:30");
  // The repeated hour of the autumn change reads the same on both sides.
  EXPECT_EQ(local_date_time_text("2026-10-25T00:30:00Z"), "25 Oct 2026, 02:30");
  EXPECT_EQ(local_date_time_text("2026-10-25T01:30:00Z"), "25 Oct 2026, 02:30");
  // The year keeps four digits.
  EXPECT_EQ(local_date_time_text("0999-03-07T09:05:00+01:00"), "7 Mar 0999, 09:05");
  EXPECT_EQ(relative_time_text("0099-03-07T09:05:00+01:00"), "Mar 7, 0099");
}

TEST_F(LocalZone, LocalDayNumberCountsWholeDaysTowardZero) {
  const Timestamp now = at("2026-03-10T15:00:00+01:00");
  struct Case {
    const char* then;
    std::int64_t days;
  };
  const Case cases[] = {
      {"2026-03-09T15:01:00+01:00", 0},    // 23 h 59 min ago
      {"2026-03-09T15:00:00.5+01:00", 0},  // 23 h 59 min 59.5 s ago
      {"2026-03-09T15:00:00+01:00", 1},    // 24 h ago
      {"2026-03-09T14:00:00Z", 1},         // the same instant in UTC
      {"2026-03-11T15:00:00+01:00", -1},   // 24 h ahead
      {"2026-03-11T14:00:00+01:00", 0},    // 23 h ahead
      {"2026-03-11T14:59:59.5+01:00", 0},  // 23 h 59 min 59.5 s ahead
      {"2026-02-08T15:00:00+01:00", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.then);
    EXPECT_EQ(local_day_number(c.then, now), std::optional<std::int64_t>(c.days));
  }
}

TEST(ByteSizeText, UnitsAndRounding) {
  struct Case {
    std::uint64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},           // 1.25: the half goes to the even digit
      {1024 * 15 / 4, "3.8 KB"},  // 3.75
      {1024 * 9 / 4, "2.2 KB"},   // 2.25
      {1075, "1.0 KB"},           // 1.0498...
      {1076, "1.1 KB"},           // 1.0507...
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1048576 * 5 / 4, "1.2 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.00 GB"},
      {1073741824ull * 9 / 8, "1.12 GB"},   // 1.125
      {1073741824ull * 11 / 8, "1.38 GB"},  // 1.375
      {1ull << 40, "1024.00 GB"},
      {~0ull, "17179869184.00 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byte_size_text(c.bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace kestrove::gui
