/*
 * Changes the disk for the jobs and hands system errors back as IoError values. Creating, moving
 * and removing a path each ask the installed hook first, so an injected failure leaves the disk
 * untouched. remove_tree has no question of its own: it asks through remove_path, once for each
 * item it removes. The hook is guarded by a mutex and the lock timeout is an atomic, so both can
 * be set while workers read them.
 */
#include "jobs/job_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "core/lock_file.h"

namespace kestrove::gui {
namespace {

struct Hooks {
  std::mutex mutex;
  FileFaultHook fault;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;  // workers may still run during exit
  return *h;
}

std::atomic<std::int64_t> g_lock_timeout_ns{
    std::chrono::duration_cast<std::chrono::nanoseconds>(kLockTimeout).count()};

// The hook is copied under the mutex and called after it is released, so a hook may itself call
// set_file_fault_hook without a deadlock.
std::optional<IoError> injected(FileChange change, const std::filesystem::path& path) {
  FileFaultHook hook;
  {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    hook = h.fault;
  }
  if (!hook) return std::nullopt;
  return hook(change, path);
}

// The names in `folder`, without "." and "..".
Result<std::vector<std::string>, IoError> list_names(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(IoError::from_errno(errno));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it must be zero before each call. It is saved below before closedir can change it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return fail(IoError::from_errno(err));
      return names;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
}

}  // namespace

void set_file_fault_hook(FileFaultHook hook) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  h.fault = std::move(hook);
}

Status<IoError> create_folders(const std::filesystem::path& folder) {
  if (auto e = injected(FileChange::CreateFolder, folder)) return fail(std::move(*e));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(IoError::from_errno(ec.value()));
  return {};
}

Status<IoError> move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = injected(FileChange::Move, from)) return fail(std::move(*e));
  // The kernel checks the target and renames in one step, so nothing can appear at `to` between a
  // check and the move. An existing target gives EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(IoError::from_errno(errno));
  }
  return {};
}

Status<IoError> remove_path(const std::filesystem::path& path) {
  if (auto e = injected(FileChange::Remove, path)) return fail(std::move(*e));
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked and the folder behind it is
  // left alone.
  if (::lstat(path.c_str(), &st) != 0) return fail(IoError::from_errno(errno));
  const int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (rc != 0) return fail(IoError::from_errno(errno));
  return {};
}

Status<IoError> remove_tree(const std::filesystem::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return fail(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) {
    // The names are read in full before anything is deleted, so the listing isn't disturbed by the
    // removals and no folder stays open during the recursion. Contents go first because rmdir
    // needs an empty folder.
    KS_ASSIGN_OR_RETURN(const std::vector<std::string> names, list_names(folder));
    for (const std::string& name : names) KS_TRY(remove_tree(folder / name));
  }
  return remove_path(folder);
}

std::chrono::nanoseconds job_lock_timeout() {
  return std::chrono::nanoseconds(g_lock_timeout_ns.load());
}

void set_job_lock_timeout(std::chrono::nanoseconds timeout) {
  g_lock_timeout_ns.store(timeout.count());
}

}  // namespace kestrove::gui
