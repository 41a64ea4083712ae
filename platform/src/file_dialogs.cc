/*
 * Hands out one process-wide chooser, made on first use and replaceable at run time, and
 * implements the scripted variant that needs no screen. Its three choosers all go through take(),
 * which records the request and uses up the next answer, from a file if one was given, else from
 * the queue. Running out of answers counts as a cancel.
 */
#include "platform/file_dialogs.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/file_dialogs_fake.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace kestrove {

namespace {

std::mutex g_mu;
std::unique_ptr<FileDialogs> g_dialogs;

// The n-th line of `text` (0-based) without its line break, or nothing when
// the text has fewer lines.
std::optional<std::string_view> nth_line(std::string_view text, std::size_t n) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (n == 0) return text.substr(0, end);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    --n;
  }
  return std::nullopt;
}

}  // namespace

// The lock covers only the lookup; the returned reference is good until set_file_dialogs replaces
// the object. The environment is read only when there is no chooser yet.
FileDialogs& file_dialogs() {
  std::lock_guard lock(g_mu);
  if (!g_dialogs) {
    const char* answers = std::getenv("QC_FILE_DIALOG_ANSWERS");
    if (answers != nullptr && answers[0] != '\0') {
      g_dialogs = std::make_unique<ScriptedFileDialogs>(std::filesystem::path(answers));
    } else {
      g_dialogs = make_gtk_file_dialogs();
    }
  }
  return *g_dialogs;
}

// Passing null drops the current chooser, and the next file_dialogs() call chooses afresh.
void set_file_dialogs(std::unique_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(g_mu);
  g_dialogs = std::move(dialogs);
}

std::filesystem::path dialog_start_folder() {
  if (auto desktop = desktop_folder()) return *desktop;
  return ".";
}

ScriptedFileDialogs::ScriptedFileDialogs(std::filesystem::path answers_file)
    : answers_file_(std::move(answers_file)) {}

FileDialogResult ScriptedFileDialogs::pick_folder(const FileDialogRequest& request) {
  return take(Kind::Folder, request);
}

FileDialogResult ScriptedFileDialogs::open_file(const FileDialogRequest& request) {
  return take(Kind::Open, request);
}

FileDialogResult ScriptedFileDialogs::save_file(const FileDialogRequest& request) {
  return take(Kind::Save, request);
}

void ScriptedFileDialogs::answer(std::filesystem::path chosen) {
  std::lock_guard lock(mu_);
  queue_.emplace_back(std::optional<std::filesystem::path>(std::move(chosen)));
}

void ScriptedFileDialogs::cancel() {
  std::lock_guard lock(mu_);
  // An empty path means the user cancelled, which callers see as success, not as an error.
  queue_.emplace_back(std::optional<std::filesystem::path>());
}

void ScriptedFileDialogs::fail(std::string message) {
  std::lock_guard lock(mu_);
  queue_.emplace_back(FileDialogError{std::move(message)});
}

std::vector<ScriptedFileDialogs::Call> ScriptedFileDialogs::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

FileDialogResult ScriptedFileDialogs::take(Kind kind, const FileDialogRequest& request) {
  std::lock_guard lock(mu_);
  calls_.push_back({kind, request});
  // Each call uses up a position, even when it ends in a cancel or an error. Queue answers before
  // the calls they are meant for: after one call on an empty queue, next_ is 1 and an answer added
  // at index 0 is passed over.
  const std::size_t n = next_++;
  if (answers_file_) {
    // The file is read anew on each call, so lines added between calls are seen.
    auto text = read_file(*answers_file_);
    if (!text) {
      if (text.error().not_found()) return std::optional<std::filesystem::path>();
      // The qualified name is needed because the member fail() hides the free function here.
      return ::kestrove::fail(
          FileDialogError{"the dialog answers file can't be read: " + text.error().message});
    }
    const auto line = nth_line(*text, n);
    // A blank line is a scripted cancel.
    if (!line || line->empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(std::string(*line)));
  }
  if (n >= queue_.size()) return std::optional<std::filesystem::path>();
  auto& answer = queue_[n];
  if (auto* error = std::get_if<FileDialogError>(&answer)) return ::kestrove::fail(*error);
  return std::get<std::optional<std::filesystem::path>>(answer);
}

}  // namespace kestrove
