#pragma once
// RFC 3339 time texts.
//
// Written form: date, "T", time, a fraction of 0, 3, 6 or 9 digits (none when
// zero, 3 for whole milliseconds, 6 for whole microseconds, else 9), then the
// offset as +hh:mm or -hh:mm, never "Z". Local times carry the local zone's
// offset at that instant; the clock is read at full resolution (nanoseconds).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// An instant: seconds since the Unix epoch and nanoseconds within the second.
struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0..999'999'999

  auto operator<=>(const Timestamp&) const = default;
};

// An instant together with the offset from UTC it was written in.
struct ZonedTime {
  Timestamp instant;
  std::int32_t offset_seconds = 0;
};

// The wall clock now.
Timestamp now_timestamp();
// The local zone's offset from UTC at `t`, in seconds (from localtime_r).
std::int32_t local_offset_at(Timestamp t);

std::string format_rfc3339(const ZonedTime& t);
// `t` in the local zone.
std::string format_local_rfc3339(Timestamp t);
// The current local time.
std::string now_local_rfc3339();
// `t` in UTC with the offset written +00:00.
std::string format_utc_rfc3339(Timestamp t);

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm)"; "t" or a space may stand
// for "T" and "z" for "Z". Returns nothing for any other text.
std::optional<ZonedTime> parse_rfc3339(std::string_view text);

// Days since 1970-01-01 of a civil date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d);

}  // namespace kestrove
