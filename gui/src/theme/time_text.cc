/*
 * Turns RFC 3339 timestamps into display text in the local time zone, and byte counts into sizes.
 * Each time function parses its text first; three of them pass that text through, or return no
 * value, when it does not parse. Ages come from elapsed_seconds, while calendar wording comes from
 * to_local, so elapsed time and local date are judged separately. The overloads without `now` read
 * the clock and call the others, which makes the result repeatable for a given `now` and time
 * zone.
 */
#include "theme/time_text.h"

#include <time.h>

#include <fmt/format.h>

namespace kestrove::gui {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// The local calendar fields of an instant, with the offset in force then.
struct LocalTime {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;
  int weekday = 4;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  std::int64_t day_number = 0;  // days since 1970-01-01 of the local date
};

LocalTime to_local(Timestamp t) {
  const time_t secs = static_cast<time_t>(t.seconds);
  struct tm tm {};
  LocalTime out;
  if (!localtime_r(&secs, &tm)) {
    // Outside what the C library can represent: fall back to UTC fields.
    std::int64_t days = t.seconds / 86400;
    std::int64_t rem = t.seconds % 86400;
    // Division truncates toward zero, so instants before 1970 need a step back: second -1 gives
    // day 0 and remainder -1, corrected to day -1 and 86399, which is 23:59.
    if (rem < 0) {
      rem += 86400;
      --days;
    }
    unsigned m = 1, d = 1;
    civil_from_days(days, &out.year, &m, &d);
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(d);
    // days % 7 lies in -6..6, so adding 11 keeps the sum positive. Day 0 gives 11 % 7 = 4,
    // Thursday; day -1 gives 3, Wednesday.
    out.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out.hour = static_cast<int>(rem / 3600);
    out.minute = static_cast<int>(rem % 3600 / 60);
    out.day_number = days;
    return out;
  }
  out.year = static_cast<std::int64_t>(tm.tm_year) + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.weekday = tm.tm_wday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  // Counted from the local date, not from the UTC seconds, so that "today" and "yesterday" change
  // at local midnight.
  out.day_number =
      days_from_civil(out.year, static_cast<unsigned>(out.month), static_cast<unsigned>(out.day));
  return out;
}

// now − t in whole seconds, the fraction dropped toward zero. Works on the
// parts separately so no product of nanoseconds can overflow.
std::int64_t elapsed_seconds(Timestamp t, Timestamp now) {
  std::int64_t secs = now.seconds - t.seconds;
  const std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - t.nanos;
  // From 10.9 s to 12.1 s the parts are 2 s and -0.8 s, giving 1. The next line mirrors this for
  // instants ahead of `now`, so one less than a second ahead gives 0.
  if (secs > 0 && nanos < 0) --secs;
  if (secs < 0 && nanos > 0) ++secs;
  return secs;
}

// "%Y": at least four digits; a year outside 0..9999 carries its sign.
std::string year_text(std::int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

// "%b %-d, %Y"
std::string date_text(const LocalTime& lt) {
  return fmt::format("{} {}, {}", kMonths[lt.month - 1], lt.day, year_text(lt.year));
}

// "%-I:%M %p"
std::string clock_12_text(const LocalTime& lt) {
  // Hours 0 and 12 both show as 12, as 12 AM and 12 PM; 13 shows as 1.
  const int h12 = lt.hour % 12 == 0 ? 12 : lt.hour % 12;
  return fmt::format("{}:{:02} {}", h12, lt.minute, lt.hour < 12 ? "AM" : "PM");
}

}  // namespace

std::string relative_time_text(std::string_view rfc3339) {
  return relative_time_text(rfc3339, now_timestamp());
}

std::string relative_time_text(std::string_view rfc3339, Timestamp now) {
  const auto parsed = parse_rfc3339(rfc3339);
  if (!parsed) return std::string(rfc3339);
  const Timestamp t = parsed->instant;
  const std::int64_t u = elapsed_seconds(t, now);
  const LocalTime then = to_local(t);
  // An instant a full second or more ahead gets its plain date, as no "ago" wording fits. A
  // smaller lead counts as 0 and reads "Just now".
  if (u < 0) return date_text(then);
  if (u < 60) return "Just now";
  // Tested before any date, so 20 minutes across midnight still read as minutes. The plural starts
  // at 120 because 60 to 119 seconds all divide to 1.
  if (u < 3600) return fmt::format("{} minute{} ago", u / 60, u >= 120 ? "s" : "");
  const LocalTime today = to_local(now);
  // Hours need the same local date as well: at 8 AM, something from 10 PM the evening before is 10
  // hours old but falls through to "Yesterday".
  if (u < 86400 && then.day_number == today.day_number) {
    return fmt::format("{} hour{} ago", u / 3600, u >= 7200 ? "s" : "");
  }
  // Goes by date alone, so it can cover an age well over 24 hours; it must precede the weekday
  // case, which would match too.
  if (then.day_number == today.day_number - 1) return "Yesterday at " + clock_12_text(then);
  // 518400 seconds are six days, stopping short of a week, after which a weekday name repeats.
  if (u < 518400) return fmt::format("{} at {}", kWeekdays[then.weekday], clock_12_text(then));
  return date_text(then);
}

std::string local_date_time_text(std::string_view rfc3339) {
  const auto parsed = parse_rfc3339(rfc3339);
  if (!parsed) return std::string(rfc3339);
  const LocalTime lt = to_local(parsed->instant);
  // "%-d %b %Y, %H:%M"
  return fmt::format("{} {} {}, {:02}:{:02}", lt.day, kMonths[lt.month - 1], year_text(lt.year),
                     lt.hour, lt.minute);
}

std::optional<std::int64_t> local_day_number(std::string_view rfc3339) {
  return local_day_number(rfc3339, now_timestamp());
}

std::optional<std::int64_t> local_day_number(std::string_view rfc3339, Timestamp now) {
  const auto parsed = parse_rfc3339(rfc3339);
  if (!parsed) return std::nullopt;
  // Counts whole 24-hour spans since the instant, not calendar dates: 23 hours ago gives 0 even
  // across midnight, 25 hours ago gives 1, and 25 hours ahead gives -1.
  return elapsed_seconds(parsed->instant, now) / 86400;
}

std::string byte_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  // The double is used only for the printed quotient; the unit is chosen on the exact integer.
  // 1023 stays "1023 bytes" and 1536 becomes "1.5 KB".
  const double n = static_cast<double>(bytes);
  if (bytes < kKiB) return fmt::format("{} bytes", bytes);
  if (bytes < kMiB) return fmt::format("{:.1f} KB", n / static_cast<double>(kKiB));
  if (bytes < kGiB) return fmt::format("{:.1f} MB", n / static_cast<double>(kMiB));
  return fmt::format("{:.2f} GB", n / static_cast<double>(kGiB));
}

}  // namespace kestrove::gui
