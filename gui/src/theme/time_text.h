#pragma once
// Times and sizes worded for display, in the computer's local time zone.
// Each time function has a form taking the current time, so tests can fix the
// clock; the plain form reads the system clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"

namespace kestrove::gui {

// "Just now", "5 minutes ago", "2 hours ago", "Yesterday at 9:41 PM",
// "Tuesday at 9:41 AM" or "Mar 3, 2026". A text that is not an RFC 3339
// date-time comes back unchanged.
std::string relative_time_text(std::string_view rfc3339);
std::string relative_time_text(std::string_view rfc3339, Timestamp now);

// "7 Mar 2026, 09:05" in local time; a text that does not parse comes back
// unchanged.
std::string local_date_time_text(std::string_view rfc3339);

// Whole days from the time to now, rounded toward zero: positive for the
// past, negative for the future. Nothing when the text does not parse.
std::optional<std::int64_t> local_day_number(std::string_view rfc3339);
std::optional<std::int64_t> local_day_number(std::string_view rfc3339, Timestamp now);

// "1023 bytes", "1.2 KB", "1.0 MB", "1.00 GB": steps of 1024, halves to even.
std::string byte_size_text(std::uint64_t bytes);

}  // namespace kestrove::gui
