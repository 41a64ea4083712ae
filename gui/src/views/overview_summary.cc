#include "views/overview_summary.h"

#include "core/registry_ops.h"

namespace kestrove::gui {

// For now the pass counts the registered sessions; the cards' figures, the
// attention list and the found folders stay empty.
OverviewSummary compute_overview_summary(const std::vector<std::string>& /*ignored_paths*/) {
  OverviewSummary summary;
  auto rows = list_registered_projects();
  if (rows.ok()) summary.sessions_tracked = rows.value().size();
  return summary;
}

}  // namespace kestrove::gui
