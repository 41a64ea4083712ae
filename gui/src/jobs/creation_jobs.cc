/*
 * Scans a folder for project files, creates a session in place, or splits one file off into a
 * subfolder with its own session. The three jobs do their work through helpers that return errors
 * as values, and each ends in one send that carries either the outcome or the error. Splitting is
 * the job with something to undo: it finishes its checks on the file and the name before it
 * touches the disk, then creates the subfolder, moves the file and creates the session, in that
 * order. If the session can't be created, the move and the subfolder are undone in reverse order.
 */
#include "jobs/creation_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/file_classify.h"
#include "core/project_init.h"
#include "core/utf8.h"
#include "jobs/job_files.h"

namespace kestrove::gui {
namespace {

namespace fs = std::filesystem;

JobError io_error_with(std::error_code ec, std::string context) {
  return JobError(IoError::from_errno(ec.value())).context(std::move(context));
}

// Runs init_project, passing its warning lines on to the warning stream.
Result<InitOutcome, ContextError> init_session(const fs::path& folder,
                                               const std::string& display_name,
                                               const std::optional<std::string>& title,
                                               bool keep_copies) {
  // The warnings are collected first and passed on in one piece, so lines from other jobs can't
  // land between them. They are forwarded before the outcome is returned, whether the session was
  // created or not.
  std::ostringstream warnings;
  InitOptions options;
  options.registry_lock_timeout = job_lock_timeout();
  options.warnings = &warnings;
  auto outcome = init_project(folder, display_name, title, keep_copies, options);
  forward_warnings(warnings.str());
  return outcome;
}

// `path` without "." and ".." steps and without a trailing separator.
fs::path normal_form(const fs::path& path) {
  // lexically_normal keeps a trailing separator: "/s/a/../" becomes "/s/", which has no file name,
  // and parent_path then gives "/s". The root "/" has no relative part and is left alone. This
  // works on the text alone, so links are not resolved and two spellings that differ by a link
  // stay different.
  fs::path p = path.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The length 3 is given explicitly because the third character searched for is a NUL, which would
// otherwise end the literal. A name holding a NUL would be cut short as soon as it reached a
// system call as a C string.
bool valid_subfolder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The file's name up to its last ".", a "." in first position not counting;
// "project" when the file has no name or the stem is not UTF-8.
std::string default_subfolder_name(const fs::path& file) {
  // "mix.v2.als" gives "mix.v2", while ".als" stays ".als" because its only dot is in first
  // position.
  const std::string name = file.filename().native();
  if (name.empty()) return "project";
  const std::size_t dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (!is_valid_utf8(stem)) return "project";
  return stem;
}

// Works on the real folder, so the order of the steps matters: up to the creation of the subfolder
// a refusal leaves the disk as it was. The file must still be where it was listed, since time may
// have passed between the scan and this job.
Result<InitOutcome, ContextError> split(const fs::path& folder, const fs::path& file,
                                        const std::optional<std::string>& subfolder_name,
                                        const std::string& display_name, bool keep_copies) {
  // 1-2. The file, a regular file (links followed).
  const fs::path resolved = file.is_absolute() ? file : folder / file;
  // `ec` is there to keep status() from throwing. A missing file, an unreadable one and a folder
  // all come back as something other than a regular file and share one refusal.
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(resolved, ec))) {
    return fail(JobError::message("project file " + path_text(resolved) + " does not exist"));
  }
  // Only a file directly inside the folder is moved: the scan listed no other.
  if (normal_form(resolved).parent_path() != normal_form(folder)) {
    return fail(
        JobError::message(path_text(resolved) + " is not directly inside " + path_text(folder)));
  }

  // 3. The subfolder's name.
  std::string name;
  // A name that was given is checked and refused if unfit, never altered. The default is derived
  // from the file's own name.
  if (subfolder_name) {
    if (!valid_subfolder_name(*subfolder_name)) {
      return fail(invalid_subdirectory_name_error(*subfolder_name));
    }
    name = *subfolder_name;
  } else {
    name = default_subfolder_name(resolved);
  }

  // 4-5. A new subfolder.
  const fs::path target = folder / name;
  // create_folders accepts a folder that already exists, so this check is what keeps the file from
  // being moved into somebody else's folder. It also catches a project file without an extension:
  // for "song" the default name is "song" too, and the path found here is the file itself.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    return fail(
        JobError::message(path_text(target) + " already exists; choose another subfolder name"));
  }
  if (auto made = create_folders(target); !made.ok()) {
    return fail(JobError(std::move(made).error()).context("failed to create " + path_text(target)));
  }

  // 6-8. The move, reported on the output stream.
  if (!resolved.has_filename()) return fail(JobError::message("isolated file has no file name"));
  const fs::path destination = target / resolved.filename();
  // move_path refuses to replace anything at the destination, so a file that turned up there in
  // the meantime makes the move fail and is not overwritten.
  if (auto moved = move_path(resolved, destination); !moved.ok()) {
    return fail(
        JobError(std::move(moved).error())
            .context("failed to move " + path_text(resolved) + " to " + path_text(destination)));
  }
  print_output_line("Moved " + path_text(resolved) + " -> " + path_text(destination));

  // 9. The session in the subfolder. When it can't be created, the file goes
  // back where it was and the subfolder is removed again, so the folder is
  // as the user left it.
  auto created = init_session(target, display_name, std::nullopt, keep_copies);
  if (created.ok()) return created;
  JobError error = std::move(created).error();
  // When the way back fails as well, the file stays in the subfolder. The error then names both
  // places and both causes, and the subfolder is not removed, since it holds the user's file.
  if (auto back = move_path(destination, resolved); !back.ok()) {
    error.context("the new session could not be created, and " + path_text(destination) +
                  " could not be moved back to " + path_text(resolved) + " (" +
                  back.error().message + ")");
    return fail(std::move(error));
  }
  print_output_line("Moved " + path_text(destination) + " -> " + path_text(resolved));
  // remove_path takes away a folder only when it is empty, so anything left in there by the failed
  // creation is kept. That is just a warning, as the job's error must remain the one that stopped
  // the session.
  if (auto removed = remove_path(target); !removed.ok()) {
    print_warning("failed to remove " + path_text(target) + ": " + removed.error().message);
  }
  error.context("the new session could not be created, so " + path_text(destination) +
                " was moved back to " + path_text(resolved));
  return fail(std::move(error));
}

}  // namespace

void run_scan_folder_job(JobSender sender, std::filesystem::path folder) {
  // The lambda gives the early returns a place to go and borrows `folder` by reference. It has to
  // finish before `folder` is moved into the result.
  const auto scan = [&]() -> Result<std::vector<fs::path>, ContextError> {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(io_error_with(ec, "failed to read " + path_text(folder)));
    std::vector<fs::path> found;
    // An iterator whose increment fails becomes the end iterator, so the loop may end without
    // reaching the break. The test of `ec` after the loop is what tells a failed read from a
    // finished one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path path = folder / it->path().filename();
      // A separate error code keeps an entry whose status can't be read, such as a dangling link,
      // from ending the whole scan; it is skipped.
      std::error_code status_ec;
      if (!fs::is_regular_file(fs::status(path, status_ec))) continue;
      const auto extension = file_name_extension(path.filename().native());
      if (extension && daw_name_for_extension(*extension)) found.push_back(path);
    }
    // An entry that can't be read ends the scan with the system's error.
    if (ec) return fail(JobError(IoError::from_errno(ec.value())));
    // The system lists a folder in no fixed order, so sorting is what makes two scans of the same
    // folder agree.
    std::stable_sort(found.begin(), found.end());
    return found;
  };
  auto found = scan();
  sender.send(JobResult::FolderScanned{std::move(folder), std::move(found)});
}

void run_create_project_job(JobSender sender, std::filesystem::path folder,
                            std::string display_name, std::optional<std::string> title,
                            bool keep_copies) {
  sender.send(JobResult::ProjectCreated{init_session(folder, display_name, title, keep_copies)});
}

void run_split_project_job(JobSender sender, std::filesystem::path folder,
                           std::filesystem::path file, std::optional<std::string> subfolder_name,
                           std::string display_name, bool keep_copies) {
  sender.send(
      JobResult::ProjectCreated{split(folder, file, subfolder_name, display_name, keep_copies)});
}

JobError invalid_subdirectory_name_error(std::string_view name) {
  return JobError::message("\"" + std::string(name) +
                           "\" isn't a valid subdirectory name (no slashes, and not \".\" or "
                           "\"..\")");
}

// Both sides go through normal_form, so "/s/a" and "/s/a/" count as the same folder and a trailing
// separator can't make a current scan look outdated.
bool scan_is_for(const JobResult::FolderScanned& scan, const std::filesystem::path& folder) {
  return normal_form(scan.folder) == normal_form(folder);
}

}  // namespace kestrove::gui
