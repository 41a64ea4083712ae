/*
 * Turns a folder into a project. init_project refuses one that already has a pointer file, makes
 * the ids and key pair, stores the private key, and then writes the manifest, config, ledger and
 * pointer file in that order before registering the project. A failure up to the pointer file ends
 * the call with an error; a failed registration only warns.
 */
#include "core/project_init.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "core/entry_builder.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry_ops.h"
#include "core/store_paths.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace kestrove {
namespace {

// Creates `dir` and its missing parents; an existing folder is fine.
Status<ContextError> create_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return fail(ContextError(IoError::from_errno(ec.value()))
                    .context("failed to create " + path_text(dir)));
  }
  return {};
}

ContextError write_failure(CoreError e, const std::filesystem::path& path) {
  return with_context(std::move(e), "failed to write " + path_text(path));
}

}  // namespace

std::optional<std::string> choose_title(const std::filesystem::path& folder,
                                        const std::optional<std::string>& title) {
  // A title of blanks only counts as none given; otherwise it is kept as passed, untrimmed.
  if (title && !is_blank_text(*title)) return title;
  // The last named component: trailing separators and "." steps name none.
  std::optional<std::filesystem::path> last;
  // `/home/x/novel/` iterates as `/`, `home`, `x`, `novel` and an empty part, so `novel` wins; a
  // plain `.` leaves nothing and gives no title.
  for (const auto& part : folder) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  // `..` and the root don't name the folder, so they give no title rather than a misleading one.
  if (!last || *last == ".." || *last == folder.root_path() || *last == "/") return std::nullopt;
  return path_text(*last);
}

Result<InitOutcome, ContextError> init_project(const std::filesystem::path& folder,
                                               const std::string& display_name,
                                               const std::optional<std::string>& title,
                                               bool store_blobs, const InitOptions& options) {
  const std::filesystem::path pointer_file = folder / kPointerFileName;
  if (has_pointer_file(folder)) {
    return fail(ContextError::message(path_text(folder) + " is already a kestrove project (found " +
                                      path_text(pointer_file) + ")"));
  }
  struct stat st;
  // stat follows symbolic links, so a link to a directory passes. Any failure counts as absent,
  // and create_folder then reports a path it can't make.
  const bool exists = ::stat(folder.c_str(), &st) == 0;
  if (exists && !S_ISDIR(st.st_mode)) {
    return fail(ContextError::message("project path " + path_text(folder) +
                                      " exists but is not a directory"));
  }
  // Noted before create_folder, after which a new folder can't be told from an old one.
  const bool folder_created = !exists;
  KS_TRY(create_folder(folder));

  KS_ASSIGN_OR_RETURN(std::string work_id, new_uuid_v4());
  KS_ASSIGN_OR_RETURN(ProjectPaths paths, project_paths(folder, work_id));
  KS_TRY(create_folder(paths.store_dir));
  std::optional<std::string> chosen_title = choose_title(folder, title);

  KS_ASSIGN_OR_RETURN(GeneratedKeyPair keys, generate_keypair());
  auto contributor_id = new_uuid_v4();
  if (!contributor_id.ok()) {
    // Returning here skips the wipe further down, so the key has to be wiped before leaving.
    wipe_secret(keys.private_key);
    return fail(ContextError(std::move(contributor_id).error()));
  }
  const std::string now = format_rfc3339(local_now());
  // store_private_key's error already carries the context "failed to store
  // private key in OS secure storage".
  auto stored = store_private_key(contributor_id.value(), keys.private_key.view());
  // Wiped before `stored` is checked, so this copy of the key is cleared whether or not storing
  // succeeded.
  wipe_secret(keys.private_key);
  KS_TRY(stored);

  WorkManifest manifest;
  manifest.schema_version = "0.2";
  manifest.work_id = work_id;
  manifest.title = chosen_title;
  manifest.created_at = now;
  manifest.contributors.push_back(Contributor{contributor_id.value(), display_name, keys.public_key,
                                              now, std::nullopt, std::nullopt});
  // No hash and sequence 0 describe a ledger without entries; check_manifest_head accepts that
  // pair but would report a hash with sequence 0.
  manifest.current_head_hash = std::nullopt;
  manifest.current_sequence = 0;
  auto m = write_manifest(paths.manifest_file, manifest);
  if (!m.ok()) return fail(write_failure(std::move(m).error(), paths.manifest_file));

  ProjectConfig config = default_project_config();
  config.retention_policy.store_blobs = store_blobs;
  auto c = write_project_config(paths.config_file, config);
  if (!c.ok()) return fail(write_failure(std::move(c).error(), paths.config_file));

  auto l = ensure_file_exists(paths.ledger_file);
  if (!l.ok()) {
    return fail(
        with_context(std::move(l).error(), "failed to create " + path_text(paths.ledger_file)));
  }

  // Written after the store files, so a failure before this point leaves no pointer to an
  // unfinished store, and the check at the top doesn't refuse another attempt.
  auto p = write_pointer_file(pointer_file, work_id);
  if (!p.ok()) {
    return fail(std::move(p).error().context("failed to write " + path_text(pointer_file)));
  }

  auto r = register_project(work_id, folder, chosen_title, options.registry_lock_timeout);
  if (!r.ok()) {
    // The project's own files are complete by now, so a registry failure is only warned about, on
    // std::cerr unless the caller gave a stream.
    std::ostream& warn = options.warnings ? *options.warnings : std::cerr;
    warn << "WARNING: failed to add this project to the local registry: " << r.error().display()
         << "\n";
    warn.flush();
  }

  return InitOutcome{std::move(work_id),
                     std::move(contributor_id).value(),
                     paths.store_dir,
                     pointer_file,
                     folder,
                     std::move(chosen_title),
                     folder_created};
}

}  // namespace kestrove
