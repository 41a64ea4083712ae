#pragma once
// The desktop's file choosers: a folder picker, an open dialog and a save
// dialog. Each is modal and synchronous: the call returns once the user has
// answered. On Linux they are GTK 3's native choosers, run on the calling
// thread, which must be the program's GUI thread (always the same thread).
//
// Tests put a stand-in in their place: in-process with set_file_dialogs(), or
// for a whole program run by naming an answers file in QC_FILE_DIALOG_ANSWERS
// (see ScriptedFileDialogs in file_dialogs_fake.h).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace kestrove {

// A named group of file types the open and save choosers offer, as file name
// extensions without the dot ("json"); upper and lower case both match.
struct FileTypeFilter {
  std::string name;  // "Key backup"
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  std::string title;                                  // empty: the chooser's own default
  std::optional<std::filesystem::path> start_folder;  // absent: the chooser's default
  std::string suggested_name;                         // save only: the file name filled in
  std::vector<FileTypeFilter> filters;                // none: every file is shown
};

struct FileDialogError {
  std::string message;
};

// The chosen path, nothing when the user cancelled, or why no chooser could
// be shown.
using FileDialogResult = Result<std::optional<std::filesystem::path>, FileDialogError>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual FileDialogResult pick_folder(const FileDialogRequest& request) = 0;
  virtual FileDialogResult open_file(const FileDialogRequest& request) = 0;
  // Asks the user to confirm before an existing file is chosen. The file is
  // neither created nor replaced here.
  virtual FileDialogResult save_file(const FileDialogRequest& request) = 0;
};

// The choosers in use: the one set with set_file_dialogs(), else the answers
// file named by QC_FILE_DIALOG_ANSWERS when that is set, else GTK's.
FileDialogs& file_dialogs();
// Replaces the choosers in use (nullptr: back to the default). For tests;
// call it on the GUI thread while no chooser is open.
void set_file_dialogs(std::unique_ptr<FileDialogs> dialogs);

// GTK 3's GtkFileChooserNative. GTK starts on the first call; when it can't
// (no display), every call returns an error.
std::unique_ptr<FileDialogs> make_gtk_file_dialogs();

// Where the program's choosers open: the desktop folder, else the current
// folder ".".
std::filesystem::path dialog_start_folder();

}  // namespace kestrove
