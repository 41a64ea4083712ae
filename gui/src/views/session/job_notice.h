#pragma once
// The session page's notice cards: the card itself (a tinted box with a bar
// on its left edge, an icon, a title and a detail), and the card that tells
// how the page's background job is doing, with the texts of every job kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "icons/icons.h"
#include "theme/palette.h"

namespace kestrove::gui {

struct StatusLine;

// The texts of one kind of the session page's jobs (a JobKind byte).
struct JobKindTexts {
  std::string_view busy_title;
  std::string_view busy_detail;
  std::string_view reassurance;  // after a success; empty for kinds without one
};

// The texts of a JobKind byte, nothing for a byte that names no kind.
std::optional<JobKindTexts> job_kind_texts(std::uint8_t job_kind);

inline constexpr std::string_view kRunningJobHover =
    "Runs in the background; the app never blocks.";

// The hover text of a control that can't act while a job runs: it names the
// job by its busy title when it has one (a JobKind byte).
std::string busy_reason(std::uint8_t job_kind);
inline constexpr std::string_view kFailedJobDetail = "Hover for the full report.";

// What one notice card shows.
struct NoticeCard {
  Color accent;
  IconKind icon = IconKind::Check;
  std::string title;
  std::string detail;
  std::string hover;  // empty: no hover text
};

// The job notice of this frame: the running job's busy texts while a job
// runs (none when it has no kind); else, when the status belongs here, the
// outcome of the job that finished (`finished_kind`, the kind it ran as),
// a failure with its whole message or its report on hover; else nothing.
std::optional<NoticeCard> decide_job_notice(const Palette& p, bool busy, std::uint8_t job_kind,
                                            bool status_in_job_notice,
                                            const std::optional<StatusLine>& status,
                                            std::uint8_t finished_kind);

// Draws a card into the current layout. Its content is exactly `width` − 17
// wide, so the card is `width` + 14 wide: 17 left and 14 right of margin, 10
// above and below.
void draw_notice_card(const Palette& p, float width, const NoticeCard& card);

// The height of a card: its 16-point icon or its text, whichever is taller,
// and 10 points of margin above and below.
float notice_card_height();

// 26 points of space, then the card, as wide as the rest of the row less 26.
void job_status_notice(const Palette& p, const NoticeCard& card);

// The job notice's place on a loaded session page: 16 points of space and a
// card's height, with the card in it when there is one and empty when there
// is none. What is below never moves as a job starts, runs and ends.
void job_notice_place(const Palette& p, const std::optional<NoticeCard>& card);

}  // namespace kestrove::gui
