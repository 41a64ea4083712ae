#pragma once
// Restoring a session's signing key from a key backup file into the
// credential store, after checking that the backup belongs to that session
// and to an identity its history records.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/result.h"

namespace kestrove {

// A key backup file is well under 1 KiB; a chosen file above this size is
// refused before it is read.
inline constexpr std::uint64_t kMaxKeyBackupFileBytes = 1 << 20;

struct KeyRestoreOutcome {
  std::string contributor_id;    // from the session's contributor record
  std::string display_name;      // the session's, not the backup file's
  bool already_present = false;  // the store held exactly this key; nothing written
};

// Checks, in order, before anything is written: the session loads; the file
// is a regular file of at most 1 MiB and reads as a key backup; its work_id is the session's; its
// contributor is in the manifest; it opens with `passphrase`; its key is the one the manifest
// records. Then the credential store is asked for that contributor's entry:
//   - the same key: already_present, nothing written;
//   - another key: refused, nothing written;
//   - no entry: the key is written;
//   - any other lookup failure: returned (under the retrieve-key context),
//     nothing written, so a store that can't be read is never overwritten.
// Every decrypted or loaded key text is wiped before its memory is released.
Result<KeyRestoreOutcome, ContextError> restore_key_from_backup(
    const std::filesystem::path& session_folder, const std::filesystem::path& backup_file,
    std::string_view passphrase);

}  // namespace kestrove
