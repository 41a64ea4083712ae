/*
 * Draws the overview page's title and, below it, one line that says the sessions are being read
 * until the App holds a summary, then gives the tracked count.
 */
#include "views/overview_page.h"

#include <fmt/format.h>

#include "app/app.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {

// The page's title; its cards come later.
void show_overview_hero(const Palette& p, App& /*app*/) {
  ImGui::Indent(26);
  label("Studio overview", font(TextStyle::Heading), p.ink);
  ImGui::Unindent(26);
}

void show_overview_dashboard(const Palette& p, float /*width*/, App& app) {
  ImGui::Indent(26);
  add_space(16);
  if (!app.overview_summary) {
    label(kReadingSessionsText, font(TextStyle::Body), tint(p.ink, 0.58f));
  } else {
    // Only 1 takes the singular, so an empty registry reads "0 sessions tracked".
    const std::uint64_t n = app.overview_summary->sessions_tracked;
    label(fmt::format("{} session{} tracked", n, n == 1 ? "" : "s"), font(TextStyle::Body),
          tint(p.ink, 0.75f));
  }
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
