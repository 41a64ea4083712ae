#include "app/frame.h"

#include <imgui.h>

#include <atomic>
#include <mutex>

#include "app/central_panel.h"
#include "app/header.h"
#include "app/job_results.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "dialogs/about.h"
#include "dialogs/dialog_state.h"
#include "dialogs/help.h"
#include "dialogs/modal.h"
#include "dialogs/session_dialog_support.h"
#include "dialogs/storage_retention.h"
#include "jobs/channel.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "views/sidebar.h"

namespace kestrove::gui {

namespace {

std::atomic<SystemMode> g_system_mode{SystemMode::Unknown};

struct CommandQueue {
  std::mutex mutex;
  std::optional<Channel<std::string>::Sender> sender;
  std::optional<Channel<std::string>::Receiver> receiver;
};

CommandQueue& command_queue() {
  static CommandQueue* q = [] {
    auto* queue = new CommandQueue;  // lives until the process ends
    auto [tx, rx] = Channel<std::string>::make();
    queue->sender.emplace(std::move(tx));
    queue->receiver.emplace(std::move(rx));
    return queue;
  }();
  return *q;
}

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoScrollWithMouse;

// A fixed panel of the main window: a borderless toolkit window at [pos, pos+size].
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, Color fill, ImVec2 padding,
                 ImGuiWindowFlags extra = 0) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const bool open = ImGui::Begin(id, nullptr, kPanelFlags | extra);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  return open;
}

}  // namespace

void set_system_mode(SystemMode mode) { g_system_mode.store(mode); }
SystemMode system_mode() { return g_system_mode.load(); }

void post_app_command(std::string command) {
  CommandQueue& q = command_queue();
  std::lock_guard lock(q.mutex);
  q.sender->send(std::move(command));
}

void set_theme(App& app, const std::string& id) {
  app.palette = resolve_theme(app.themes_file, id);
  app.app_config.theme_id = id;
  if (app.settings_dir) save_app_config_to(*app.settings_dir / "config.json", app.app_config);
  apply_palette(ImGui::GetStyle(), app.palette);
}

void follow_system_theme(App& app) {
  if (!app.app_config.follow_system) return;
  const SystemMode mode = system_mode();
  if (mode == SystemMode::Unknown) return;
  const std::string& id =
      mode == SystemMode::Light ? app.themes_file.system_light : app.themes_file.system_dark;
  if (id != app.app_config.theme_id) set_theme(app, id);
}

namespace {

// Step 1: at most one result of the job slot, then the failures of jobs the
// slot's job replaced, which would otherwise never be seen; and the storage
// report, which comes on a channel of its own.
void take_job_results(App& app) {
  if (auto result = app.job_slot.try_receive()) {
    const std::uint8_t ran_as = app.job_kind;
    app.job_kind = kNoJob;
    apply_job_result(app, std::move(*result), ran_as);
    app.session_statuses.invalidate();
    request_repaint();
  }
  for (const JobResult& failure : app.job_slot.take_replaced_failures()) {
    apply_replaced_failure(app, failure);
    request_repaint();
  }
  if (take_storage_report(app)) request_repaint();
}

// Step 2: the key check's answer.
void take_key_check(App& app) {
  if (!app.key_check_receiver) return;
  if (auto answer = app.key_check_receiver->try_receive()) {
    if (answer->failure) {
      app.key_presence = kKeyUnreadable;
      app.key_check_failure = std::move(*answer->failure);
    } else {
      app.key_presence = answer->present ? kKeyPresent : kKeyMissing;
    }
    app.key_check_receiver.reset();
    request_repaint();
  } else if (app.key_check_receiver->disconnected()) {
    // The check ended without an answer: the presence stays unknown.
    app.key_check_receiver.reset();
  }
}

// Step 3: the command queue.
void take_commands(App& app) {
  CommandQueue& q = command_queue();
  std::lock_guard lock(q.mutex);
  while (auto command = q.receiver->try_receive()) {
    if (*command == "about") {
      app.about.about_open = true;
      request_repaint();
    }
  }
}

// Step 5: the overview summary, computed on a worker thread whenever the App
// holds none or holds outdated figures; the frame that receives it stores it
// and asks for another. Outdated figures stay on screen until then.
void keep_overview_summary(App& app) {
  if (auto summary = app.overview_summary_task.try_take()) {
    app.overview_summary = std::move(*summary);
    request_repaint();
  }
  if (app.overview_summary_task.running()) return;
  if (app.overview_summary && !app.overview_summary_outdated) return;
  app.overview_summary_outdated = false;
  app.overview_summary_task.start(
      [ignored = app.app_config.ignored_found_paths] {
        auto root = store_root();
        if (!root.ok()) return OverviewSummary{};  // no store: nothing registered
        return compute_overview_summary(
            OverviewInputs{std::move(root).value(), ignored, now_timestamp(), 0});
      },
      [] { return OverviewSummary{}; });
}

}  // namespace

void update_app_frame(App& app) {
  take_job_results(app);
  take_key_check(app);
  take_commands(app);
  follow_system_theme(app);
  keep_overview_summary(app);
  // No polling while a job runs: every worker wakes the event loop once it
  // has sent its answer.

  // What the chrome shows this frame. Navigation made while drawing shows
  // from the next frame.
  const Page page = app.page;
  const std::optional<std::string> key_holder = key_holder_name(app);
  std::optional<std::string> open_folder;
  if (page.kind == Page::Kind::Session) open_folder = page.session_folder;

  const Palette& p = app.palette;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 origin = vp->Pos;
  const float width = vp->Size.x;
  const float height = vp->Size.y;

  // Alpha banner.
  if (begin_panel("##alpha-banner", origin, ImVec2(width, kBannerHeight), p.warn, ImVec2(0, 0))) {
    draw_alpha_banner_label(origin, ImVec2(origin.x + width, origin.y + kBannerHeight));
  }
  ImGui::End();

  // Header.
  HeaderRequests requests;
  const ImVec2 header_min(origin.x, origin.y + kBannerHeight);
  const ImVec2 header_max(origin.x + width, header_min.y + kHeaderHeight);
  if (begin_panel("##header", header_min, ImVec2(width, kHeaderHeight), p.header, ImVec2(0, 0))) {
    HeaderInputs in;
    in.logo = app.logo_texture ? &*app.logo_texture : nullptr;
    in.palette = p;
    in.key_presence = app.key_presence;
    in.key_check_failure = app.key_check_failure;
    if (app.overview_summary) in.attention_count = app.overview_summary->attention.size();
    in.key_holder = key_holder;
    in.overview_showing = page.kind == Page::Kind::Overview;
    in.settings_showing = page.kind == Page::Kind::Settings;
    requests = draw_header_bar(header_min, header_max, in);
    // The 2-point rule along the header's bottom edge.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(header_min.x, header_max.y - 1),
                                        ImVec2(header_max.x, header_max.y - 1),
                                        im_color(tint(p.ink, p.divider)), 2.0f);
  }
  ImGui::End();
  if (requests.open_help) {
    app.help.help_open = true;
    request_repaint();
  }
  if (requests.go_to_settings) {
    app.page = Page::settings();
    app.status.reset();
  }
  if (requests.go_to_overview) {
    app.page = Page::overview();
    app.status.reset();
  }

  // About and Help, above the pages.
  if (app.about.about_open) {
    const Texture* logo = app.logo_texture ? &*app.logo_texture : nullptr;
    if (show_about_dialog(app.about, logo, p)) close_dialog(app, DialogKind::About);
  }
  if (app.help.help_open) {
    if (show_help_dialog(app.help, p)) close_dialog(app, DialogKind::Help);
  }

  // Sidebar and central panel.
  const float body_top = header_max.y;
  const float body_h = std::max(0.0f, origin.y + height - body_top);
  std::optional<std::string> clicked_session;
  if (begin_panel("##sidebar", ImVec2(origin.x, body_top), ImVec2(kSidebarWidth, body_h), p.sidebar,
                  ImVec2(0, 0))) {
    clicked_session = show_sessions_sidebar(app, open_folder);
  }
  ImGui::End();
  if (clicked_session) {
    app.page = Page::session(std::move(*clicked_session));
    app.status.reset();
  }
  if (begin_panel("##central", ImVec2(origin.x + kSidebarWidth, body_top),
                  ImVec2(std::max(0.0f, width - kSidebarWidth), body_h), p.ground, ImVec2(8, 8))) {
    show_central_panel(app, page);
  }
  ImGui::End();

  // Dialogs whose page stopped drawing them close, so that their modal can't
  // keep the window from taking input.
  if (app.about.about_open && dialog_went_stale(kAboutModalId)) {
    close_dialog(app, DialogKind::About);
  }
  if (app.help.help_open && dialog_went_stale(kHelpModalId)) close_dialog(app, DialogKind::Help);
  close_stale_session_dialogs(app);

  // Navigation made while drawing shows in the next frame: ask for it.
  if (!(app.page == page)) request_repaint();
}

std::optional<std::string> key_holder_name(const App& app) {
  const auto* loaded = std::get_if<ProjectState>(&app.session_state);
  if (loaded == nullptr || loaded->manifest.contributors.empty()) return std::nullopt;
  return loaded->manifest.contributors.back().display_name;
}

}  // namespace kestrove::gui
