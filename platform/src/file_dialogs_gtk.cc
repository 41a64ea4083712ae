// The file choosers as GTK 3's GtkFileChooserNative: the desktop portal's
// chooser where GTK uses one, else GTK's own dialog. Each runs modally in a
// nested main loop on the calling thread.

#include <gtk/gtk.h>

#include <cctype>
#include <string>

#include "platform/file_dialogs.h"

namespace kestrove {

namespace {

// GTK is started once, on the first chooser. A failure (no display) is tried
// again on the next call, since the display may have become reachable.
bool start_gtk() {
  static bool started = false;
  static bool locale_left_alone = false;
  if (started) return true;
  if (!locale_left_alone) {
    // GTK would switch the whole process to the user's locale, which changes
    // how numbers are printed and read everywhere else.
    gtk_disable_setlocale();
    locale_left_alone = true;
  }
  started = gtk_init_check(nullptr, nullptr);
  return started;
}

// "*.json" matching any case: "*.[jJ][sS][oO][nN]".
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

class GtkFileDialogs final : public FileDialogs {
 public:
  FileDialogResult pick_folder(const FileDialogRequest& request) override {
    return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request);
  }
  FileDialogResult open_file(const FileDialogRequest& request) override {
    return run(GTK_FILE_CHOOSER_ACTION_OPEN, request);
  }
  FileDialogResult save_file(const FileDialogRequest& request) override {
    return run(GTK_FILE_CHOOSER_ACTION_SAVE, request);
  }

 private:
  static FileDialogResult run(GtkFileChooserAction action, const FileDialogRequest& request) {
    if (!start_gtk()) {
      return fail(FileDialogError{"The file dialog can't be shown: the display can't be opened"});
    }
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title.empty() ? nullptr : request.title.c_str(), nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.start_folder) {
      std::error_code ec;
      std::filesystem::path folder = std::filesystem::absolute(*request.start_folder, ec);
      if (ec) folder = *request.start_folder;
      // A folder that is gone leaves the chooser where GTK opens it.
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.suggested_name.empty()) {
        gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
      }
    }
    if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
      for (const FileTypeFilter& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const std::string& extension : f.extensions) {
          gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        chosen = std::filesystem::path(name);
        g_free(name);
      }
    }
    g_object_unref(native);
    // Let GTK take the chooser's window off the screen before the caller
    // draws again. Nothing runs GTK's loop after this returns, so the
    // requests that unmap the window are sent to the server now rather than
    // left in the display's buffer.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (GdkDisplay* display = gdk_display_get_default()) {
      gdk_display_flush(display);
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      gdk_display_sync(display);
    }
    return chosen;
  }
};

}  // namespace

std::unique_ptr<FileDialogs> make_gtk_file_dialogs() { return std::make_unique<GtkFileDialogs>(); }

}  // namespace kestrove
