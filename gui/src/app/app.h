#pragma once
// The App: the whole state of the user interface between two frames. Built
// once by create_app, owned by the event loop, changed only inside
// update_app_frame on the GUI thread.

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_config.h"
#include "app/background_work.h"
#include "app/registry_cache.h"
#include "dialogs/about.h"
#include "dialogs/help.h"
#include "jobs/channel.h"
#include "jobs/job_protocol.h"
#include "jobs/key_restore_jobs.h"
#include "jobs/payloads.h"
#include "theme/palette.h"
#include "theme/themes_file.h"
#include "views/new_session_form.h"
#include "views/overview/overview_summary.h"
#include "views/session/session_page.h"
#include "views/session_dialogs.h"
#include "views/session_status_cache.h"

namespace kestrove::gui {

// The page the central panel shows.
struct Page {
  enum class Kind : std::uint8_t { Overview, Settings, AllSessions, Session };
  Kind kind = Kind::Overview;
  // Session only: the session folder's path, byte for byte (the registry's
  // project_path); drawn through lossy_utf8.
  std::string session_folder;

  static Page overview() { return {}; }
  static Page settings() { return {Kind::Settings, {}}; }
  static Page all_sessions() { return {Kind::AllSessions, {}}; }
  static Page session(std::string folder) { return {Kind::Session, std::move(folder)}; }
  bool operator==(const Page&) const = default;
};

struct StatusLine {
  StatusLine() = default;
  StatusLine(std::string message_text, bool succeeded, std::optional<std::string> detail_text)
      : message(std::move(message_text)), success(succeeded), detail(std::move(detail_text)) {}

  std::string message;
  bool success = true;  // false draws it as an error
  std::optional<std::string> detail;
  // The session folder the status is about, when one session's job (or the
  // job that opened it) said it: only that session's page shows it in its
  // job notice, and reloading that session keeps it.
  std::optional<std::string> session;
  // The verdict of the check that runs by itself on entering or reloading a
  // session. A later such check that finds nothing replaces only this kind
  // of status; what a job the user started said stays.
  bool automatic_check = false;
};

// The dialogs (dialogs/dialog_state.h).
enum class DialogKind : std::uint8_t;

// The failure of a job a dialog started, shown inside that dialog while it
// stays open.
struct DialogError {
  DialogKind dialog;
  std::string message;
};

// A texture the renderer holds; released with its owner.
class Texture {
 public:
  Texture() = default;
  Texture(ImTextureID id, int width, int height, std::function<void(ImTextureID)> release)
      : id_(id), width_(width), height_(height), release_(std::move(release)) {}
  Texture(Texture&& o) noexcept { *this = std::move(o); }
  Texture& operator=(Texture&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = o.id_;
      width_ = o.width_;
      height_ = o.height_;
      release_ = std::move(o.release_);
      o.id_ = nullptr;
      o.release_ = nullptr;
    }
    return *this;
  }
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture() { reset(); }

  ImTextureID id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void reset() {
    if (release_ && id_ != nullptr) release_(id_);
    id_ = nullptr;
    release_ = nullptr;
  }
  ImTextureID id_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::function<void(ImTextureID)> release_;
};

inline constexpr std::uint8_t kNoJob = 255;
inline constexpr std::uint8_t kKeyMissing = 0;
inline constexpr std::uint8_t kKeyPresent = 1;
inline constexpr std::uint8_t kKeyUnknown = 2;  // no answer yet
// The credential store couldn't be read: whether the key is there is unknown.
inline constexpr std::uint8_t kKeyUnreadable = 3;

struct App {
  // Appearance.
  std::optional<Texture> logo_texture;
  ThemesFile themes_file;
  Palette palette;
  AppConfig app_config;
  // Where themes.toml and config.json live; nothing when there is no
  // roaming application-data folder (then settings are not saved).
  std::optional<std::filesystem::path> settings_dir;

  // Navigation and messages.
  Page page;
  std::optional<StatusLine> status;
  // The status reports a job the session page started, so the session
  // page's job notice shows it instead of the central banner.
  bool status_from_session_job = false;
  // The overview's figures; while absent, the frame has them computed on a
  // worker thread (overview_summary_task) and stores them when they arrive.
  std::optional<OverviewSummary> overview_summary;
  BackgroundTask<OverviewSummary> overview_summary_task;
  // A job changed the store since the held figures were computed: new ones
  // are computed in the background while the held ones stay on screen.
  bool overview_summary_outdated = false;

  // Background work.
  // The job started last, and the jobs it replaced until they report.
  JobSlot job_slot;
  std::uint8_t job_kind = kNoJob;
  // The kind the job whose outcome the status shows ran as (kNoJob when it
  // had none), for the session page's word after a job.
  std::uint8_t finished_job_kind = kNoJob;
  // The dialog that started the job in the slot, which shows its failure.
  std::optional<DialogKind> job_dialog;
  std::optional<DialogError> dialog_error;
  std::optional<KeyCheckChannel::Receiver> key_check_receiver;
  std::uint8_t key_presence = kKeyUnknown;
  // Why the credential store couldn't be read, while key_presence is
  // kKeyUnreadable.
  std::string key_check_failure;

  // The open session.
  SessionState session_state;
  // The folder whose state session_state holds; cleared to mark it stale.
  std::optional<std::string> loaded_session_folder;
  // The load in flight for the session page, and the folder session_state
  // was loaded from (kept while the state is stale).
  SessionLoader session_loader;
  std::optional<std::string> session_state_folder;
  // Goes up by one with every state that arrives, so that what a page
  // derives from session_state can be kept until the next one.
  std::uint64_t session_generation = 0;
  // A session entered while another job ran: its verification starts once
  // the job slot is free, while its page shows.
  std::optional<std::string> pending_verification;
  std::optional<StorageReport> storage_report;
  // The storage report in flight. It reads the store without changing it,
  // so it runs beside whatever job holds job_slot instead of waiting for it.
  JobSlot storage_report_slot;
  // registry.json as last read, for the pages that list the sessions.
  RegistryCache registered_sessions;
  // Each listed session's folder check, for the sidebar and the sessions page.
  SessionStatusCache session_statuses;

  // Windows and dialogs.
  AboutDialog about;
  HelpDialog help;
  DeleteHistoryDialog delete_history;
  MoveMachineDialog move_machine;
  StartNewKeyDialog start_new_key;
  BackupKeyDialog backup_key;
  RestoreKeyDialog restore_key;
  RenameDialog rename;
  AudioConfirmDialog audio_confirm;
  RemoveSessionDialog remove_session;
  StorageDialog storage;
  TrimCopiesDialog trim_copies;
  EvidencePackDialog evidence_pack;
  NewSessionForm new_session;
  KeepOrSplitForm keep_or_split;

  // Pages.
  SessionPage session_page;
};

// The display name of the newest contributor of the loaded session, if any.
std::optional<std::string> key_holder_name(const App& app);

}  // namespace kestrove::gui
