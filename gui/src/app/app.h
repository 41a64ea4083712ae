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
#include "core/manifest.h"
#include "dialogs/about.h"
#include "dialogs/help.h"
#include "jobs/channel.h"
#include "jobs/job_protocol.h"
#include "theme/palette.h"
#include "theme/themes_file.h"

namespace kestrove::gui {

// The page the central panel shows.
struct Page {
  enum class Kind : std::uint8_t { Overview, Settings, AllSessions, Session };
  Kind kind = Kind::Overview;
  std::string session_folder;  // Session only

  static Page overview() { return {}; }
  static Page settings() { return {Kind::Settings, {}}; }
  static Page all_sessions() { return {Kind::AllSessions, {}}; }
  static Page session(std::string folder) { return {Kind::Session, std::move(folder)}; }
  bool operator==(const Page&) const = default;
};

struct StatusLine {
  std::string message;
  bool success = true;  // false draws it as an error
  std::optional<std::string> detail;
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

// The open session as the session page last loaded it.
struct SessionNotLoaded {};
struct LoadedSession {
  std::filesystem::path folder;
  WorkManifest manifest;
};
struct SessionLoadFailed {
  std::string message;
};
using SessionState = std::variant<SessionNotLoaded, LoadedSession, SessionLoadFailed>;

// Inputs of the new-session wizard's first step.
struct NewSessionForm {
  bool open = false;
  std::string credit_name;
  std::string session_name;
  std::optional<std::filesystem::path> folder;
  bool save_copies = true;
};

inline constexpr std::uint8_t kNoJob = 255;
inline constexpr std::uint8_t kKeyMissing = 0;
inline constexpr std::uint8_t kKeyPresent = 1;
inline constexpr std::uint8_t kKeyUnknown = 2;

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
  bool status_from_session_job = false;
  // Number of items on the overview's attention list, once the overview
  // figures have been computed.
  std::optional<std::size_t> attention_count;

  // Background work.
  // The job started last, and the jobs it replaced until they report.
  JobSlot job_slot;
  std::uint8_t job_kind = kNoJob;
  std::optional<Channel<bool>::Receiver> key_check_receiver;
  std::uint8_t key_presence = kKeyUnknown;

  // The open session.
  SessionState session_state;
  std::optional<std::string> loaded_session_folder;

  // Windows and dialogs.
  AboutDialog about;
  HelpDialog help;
  bool audio_confirm_open = false;
  bool delete_history_open = false;
  bool move_machine_open = false;
  bool start_new_key_open = false;
  bool backup_key_open = false;
  bool restore_key_open = false;
  bool rename_open = false;
  bool storage_dialog_open = false;
  bool trim_copies_open = false;
  bool evidence_pack_open = false;
  bool remove_session_open = false;
  bool keep_or_split_open = false;

  // Inputs of forms and dialogs, kept while the user types.
  std::string take_description;
  bool take_full_copies = false;
  std::vector<std::filesystem::path> changed_audio_files;
  std::vector<bool> audio_file_checked;
  std::optional<std::string> pending_take_description;
  std::string delete_confirm_text;
  std::string machine_label;
  bool wipe_old_key = false;
  std::string new_identity_name;
  std::string rename_text;
  std::optional<std::filesystem::path> restore_backup_path;
  bool storage_keep_copies = false;
  std::string storage_purge_days_text;
  std::string storage_keep_latest_text;
  std::optional<std::string> selected_checkpoint;
  bool pack_include_project_file = true;
  bool pack_include_audio = true;
  bool pack_include_verify_txt = true;
  NewSessionForm new_session;
  std::vector<std::filesystem::path> wizard_project_files;
  std::size_t split_choice = 0;
  std::string split_subdirectory_name;
};

// The display name of the newest contributor of the loaded session, if any.
std::optional<std::string> key_holder_name(const App& app);

}  // namespace kestrove::gui
