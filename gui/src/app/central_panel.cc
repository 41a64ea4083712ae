#include "app/central_panel.h"

#include <imgui.h>

#include "jobs/verification_jobs.h"
#include "theme/fonts.h"
#include "theme/ui.h"
#include "views/all_sessions_page.h"
#include "views/overview/overview_page.h"
#include "views/page_rules.h"
#include "views/session/session_page.h"
#include "views/settings_page.h"

namespace kestrove::gui {

namespace {

// The status line over the top of the page (draw_status_banner).
constexpr float kBannerRaise = 4;
constexpr float kBannerRuleGap = 4;

// The check of `folder`'s history, named after the session it judges. A
// status still on screen (what a job of this session said, kept through its
// reload, or news of another session on the banner) stays where it is; the
// verdict finds its own place when it arrives.
void start_verification(App& app, const std::string& folder) {
  if (!app.status) app.status_from_session_job = true;
  app.job_kind = job_kind_byte(JobKind::Verify);
  start_job(app.job_slot, JobResultKind::ProjectVerified, run_verify_project_job,
            std::filesystem::path(folder));
  app.job_slot.tag_session(folder);
}

// The state of `folder` has arrived: it becomes the held one, and a loaded
// session gets its key check and its verification.
void enter_session(App& app, const std::string& folder, SessionState state) {
  app.session_state = std::move(state);
  ++app.session_generation;
  app.session_state_folder = folder;
  app.loaded_session_folder = folder;
  app.pending_verification.reset();
  app.key_presence = kKeyUnknown;
  const auto* loaded = std::get_if<ProjectState>(&app.session_state);
  if (loaded == nullptr) {
    app.key_check_receiver.reset();
    return;
  }
  app.session_page.take_full_copies = loaded->config.retention_policy.store_blobs;
  app.key_check_receiver.emplace(spawn_key_check_job(loaded->manifest));
  // What is left on screen from elsewhere goes. What a job of this session
  // (or the job that opened it) said stays through the reload, and so does
  // the news of another session's job that came in while this one loaded
  // (going to this page already cleared what was there before).
  if (app.status && !app.status->session) app.status.reset();
  // A job still running keeps its slot: the verification waits for it.
  if (app.job_slot.holds_job()) {
    app.pending_verification = folder;
  } else {
    start_verification(app, folder);
  }
}

// A verification put off on entry starts once the slot is free. A failed job
// of this same session has dropped it already (apply_job_result), so that its
// verdict does not take that failure off the screen; another session's
// failure does not.
void start_pending_verification(App& app, const std::string& folder) {
  if (app.pending_verification != folder || app.job_slot.holds_job()) return;
  app.pending_verification.reset();
  start_verification(app, folder);
}

void overview_page(App& app, const Palette& p) {
  const float width = ImGui::GetContentRegionAvail().x;
  add_space(20);
  show_overview_hero(p, app);
  add_space(16);
  draw_indented_rule(p);
  ImGui::BeginChild("##overview-scroll");
  show_overview_dashboard(p, width, app);
  ImGui::EndChild();
}

void settings_page(App& app, const Palette& p) {
  const float width = ImGui::GetContentRegionAvail().x;
  add_space(20);
  show_settings_header(width, p);
  add_space(16);
  settings_rule(width, p);
  ImGui::BeginChild("##settings-scroll");
  show_settings_body(width, app, p);
  ImGui::EndChild();
}

}  // namespace

void draw_status_banner(const Palette& p, const StatusLine& status) {
  // Every page begins with at least 20 points of space below the panel's
  // margin: the line sits in the lower half of the margin, the separator 4
  // points under it, 5 points above the page's first block.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const FontRef f = font(TextStyle::Button);
  const std::string shown = fit_with_ellipsis(status.message, f, width);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y - kBannerRaise));
  const Response r = label(shown, f, status.success ? p.accent : p.warn);
  if (shown != status.message) {
    item_tooltip(status.detail ? status.message + "\n\n" + *status.detail : status.message);
  } else if (status.detail) {
    item_tooltip(*status.detail);
  }
  const float y = r.max.y + kBannerRuleGap;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, y), ImVec2(start.x + width, y),
                                      ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
  ImGui::SetCursorScreenPos(start);
}

void ensure_session_state(App& app, const std::string& folder) {
  const bool held = app.loaded_session_folder == folder &&
                    !std::holds_alternative<SessionNotLoaded>(app.session_state);
  if (held) {
    start_pending_verification(app, folder);
    return;
  }
  // Another session's state is not shown for this one while it loads; this
  // session's own stale state is, until the new one arrives.
  if (app.session_state_folder != folder) {
    app.session_state = SessionNotLoaded{};
    app.session_state_folder.reset();
  }
  if (app.session_loader.loading() != folder) app.session_loader.start(folder);
  if (auto state = app.session_loader.try_take()) {
    enter_session(app, folder, std::move(*state));
    request_repaint();
  }
}

void show_central_panel(App& app, const Page& page) {
  const Palette p = app.palette;
  if (!app.status_from_session_job && app.status) draw_status_banner(p, *app.status);
  switch (page.kind) {
    case Page::Kind::Overview:
      overview_page(app, p);
      break;
    case Page::Kind::Settings:
      settings_page(app, p);
      break;
    case Page::Kind::AllSessions:
      show_all_sessions_page(app);
      break;
    case Page::Kind::Session:
      ensure_session_state(app, page.session_folder);
      show_session_page(app, page.session_folder);
      break;
  }
}

}  // namespace kestrove::gui
