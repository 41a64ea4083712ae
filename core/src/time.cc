/*
 * Converts between clock time and RFC 3339 text by way of day counts from 1970-01-01. Formatting
 * adds the offset to the UTC seconds and splits the sum with civil_from_days; parsing rebuilds
 * local seconds with days_from_civil and takes the offset off. ZonedTime keeps the UTC instant and
 * the offset side by side.
 */
#include "core/time.h"

#include <ctime>

namespace kestrove {
namespace {

void append_2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

bool digits(std::string_view s, size_t pos, size_t n, unsigned* out) {
  // Reading past the end is a plain failure, and *out is written only on success.
  if (pos + n > s.size()) return false;
  unsigned v = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[pos + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *out = v;
  return true;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static const unsigned d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : d[m - 1];
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: y = -1
  // gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0: 1 March gives 0, 1 January gives 1532 / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. On the era's last day, doe 146096 becomes
  // 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March = 0: doy 306 gives 10, which is January.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

Timestamp now_timestamp() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return Timestamp{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::int32_t local_offset_at(Timestamp t) {
  time_t secs = static_cast<time_t>(t.seconds);
  struct tm tm;
  // If the local time can't be worked out, UTC is used.
  if (!localtime_r(&secs, &tm)) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

std::string format_rfc3339(const ZonedTime& t) {
  const std::int64_t local = t.instant.seconds + t.offset_seconds;
  std::int64_t days = local / 86400;
  std::int64_t secs = local % 86400;
  // Before 1970 the remainder can be negative: -1 becomes second 86399 of day -1,
  // 1969-12-31T23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  std::string out;
  out.reserve(35);
  std::string year = std::to_string(y < 0 ? -y : y);
  if (y < 0) out += '-';
  if (year.size() < 4) out.append(4 - year.size(), '0');
  out += year;
  out += '-';
  append_2(out, m);
  out += '-';
  append_2(out, d);
  out += 'T';
  append_2(out, static_cast<unsigned>(secs / 3600));
  out += ':';
  append_2(out, static_cast<unsigned>(secs / 60 % 60));
  out += ':';
  append_2(out, static_cast<unsigned>(secs % 60));
  const std::uint32_t ns = t.instant.nanos;
  if (ns != 0) {
    std::string frac = std::to_string(ns);
    // Leading zeros keep the place value: 5'000'000 becomes "005000000", then "005". nanos must be
    // below 1'000'000'000, or the pad count wraps around.
    frac.insert(0, 9 - frac.size(), '0');
    if (ns % 1'000'000 == 0) {
      frac.resize(3);
    } else if (ns % 1'000 == 0) {
      frac.resize(6);
    }
    out += '.';
    out += frac;
  }
  std::int32_t off = t.offset_seconds;
  out += off < 0 ? '-' : '+';
  // The sign is already written, and the casts to unsigned below need a positive value.
  if (off < 0) off = -off;
  append_2(out, static_cast<unsigned>(off / 3600));
  out += ':';
  append_2(out, static_cast<unsigned>(off / 60 % 60));
  return out;
}

std::string format_local_rfc3339(Timestamp t) {
  return format_rfc3339(ZonedTime{t, local_offset_at(t)});
}

std::string now_local_rfc3339() { return format_local_rfc3339(now_timestamp()); }

std::string format_utc_rfc3339(Timestamp t) { return format_rfc3339(ZonedTime{t, 0}); }

std::optional<ZonedTime> parse_rfc3339(std::string_view s) {
  unsigned year, mon, day, hh, mm, ss;
  // The length test comes before the first index, so the fixed positions up to 18 are in bounds.
  if (!digits(s, 0, 4, &year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &mon) ||
      s[7] != '-' || !digits(s, 8, 2, &day))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, &hh) || s[13] != ':' || !digits(s, 14, 2, &mm) || s[16] != ':' ||
      !digits(s, 17, 2, &ss))
    return std::nullopt;
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (mon < 1 || mon > 12 || day < 1 || day > days_in_month(year, mon) || hh > 23 || mm > 59 ||
      ss > 60)
    return std::nullopt;
  size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t n = 0;
    std::uint32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // After nine digits scale is 0, so further digits are accepted but cut off, not rounded.
      nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++n;
    }
    if (n == 0) return std::nullopt;
  }
  // The offset is required: a time without a zone is refused.
  if (pos >= s.size()) return std::nullopt;
  std::int32_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    unsigned oh, om;
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = static_cast<std::int32_t>(oh * 3600 + om * 60);
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const std::int64_t days = days_from_civil(year, mon, day);
  const std::int64_t local = days * 86400 + hh * 3600 + mm * 60 + ss;
  // 00:00 at +01:00 is 23:00 UTC the day before, hence the subtraction.
  return ZonedTime{Timestamp{local - offset, nanos}, offset};
}

}  // namespace kestrove
