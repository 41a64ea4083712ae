#pragma once
// Evidence packs: one folder per chosen take that a third party can check
// with nothing more than a SHA-256 tool and an Ed25519 verifier.
//
//   <output>/<slug>_<date>_evidence/
//     <project file>, <audio file>   copies of the take's saved files (optional)
//     copies.json                    which of the take's files each copy is
//                                    (only in a pack that holds a copy)
//     ledger.json                    the history up to and including the take
//     certificate.pdf                the two-page certificate
//     verify.txt                     how to check the pack (optional)
//     signature.json                 signature over the list of the files above
//
// The builder is synchronous, starts no threads and never writes to the
// central store. It reads the loaded session it is given and the saved copies
// in its object store, and writes only inside the new pack folder. Nothing is
// rolled back on failure: whatever was written stays, and the next build of a
// take of that date is refused until the folder is out of the way.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/keys.h"
#include "core/ledger_entry.h"
#include "core/manifest.h"
#include "core/project_state.h"
#include "evidence/pack_summary.h"
#include "platform/result.h"

namespace kestrove {

struct EvidencePackOptions {
  std::string checkpoint;  // entry_id of the chosen take
  bool include_project_file = false;
  bool include_audio = false;
  bool include_verify_txt = false;
};

// The content of ledger.json.
struct ExportBundle {
  std::string schema_version = "0.2";
  std::string exported_at;           // local RFC 3339 time of the build
  WorkManifest manifest;             // as loaded, newest head and every contributor
  std::vector<LedgerEntry> entries;  // the first entry up to and including the take
};

// Pretty JSON, two-space indentation, keys in record order, no final newline.
std::string export_bundle_text(const ExportBundle& bundle);

// (file name relative to the pack folder, SHA-256 hex), in the order the
// files were added.
using PackFileList = std::vector<std::pair<std::string, std::string>>;

// The files the pack writes itself. A copied file of one of these names is
// refused: it would be overwritten and the pack would no longer check.
inline constexpr std::string_view kPackOwnFiles[] = {
    "copies.json", "ledger.json", "certificate.pdf", "verify.txt", "signature.json"};

// One copy a pack holds: its name in the pack and the position, in the take's
// content_refs, of the file it copies.
struct PackCopy {
  std::string file;
  size_t content_ref = 0;
  bool operator==(const PackCopy&) const = default;
};

// The content of copies.json: {"copies": [{"file": ..., "content_ref": ...}]}
// in the pack's order, pretty JSON, no final newline. A checker takes each
// copy's fingerprint from the file it copies in ledger.json's last entry, so
// that two files of the take with the same name (or one named like a file of
// the pack) are never mistaken for each other.
std::string pack_copies_text(const std::vector<PackCopy>& copies);

// The session's slug: the title (or "session" without one) lower-cased by
// full Unicode case mapping, every character that is neither Alphabetic nor
// numeric (Nd, Nl, No) made "-", runs of "-" collapsed and trimmed; "session"
// when nothing is left.
std::string session_slug(const std::optional<std::string>& title);

// "<slug>_<date>_evidence", the date being the first 10 bytes of the take's
// timestamp_local (cut back to a character boundary), every character other
// than an ASCII letter, digit or "-" written as "-". Always one plain path
// component of at most 255 bytes: a longer slug is cut at a character
// boundary (and of a "-" it then ends with).
std::string pack_folder_name(const std::optional<std::string>& title,
                             std::string_view timestamp_local);

// Names a desktop adds to the folders it shows (.DS_Store, Thumbs.db,
// desktop.ini, and any name starting with "._"): a pack's check leaves them
// out, so a pack never holds a file of such a name.
bool is_desktop_file_name(std::string_view name);

// The name a copied file has in the pack: file_name_text of its recorded
// path, each control character (U+0000 to U+001F, U+007F to U+009F) written
// as "-", so that no name breaks a line of a checker's file list.
std::string pack_copy_name(std::string_view local_path);

// Copies the saved copy of `ref` from `objects_dir` into the pack under
// pack_copy_name of its recorded path, fingerprinting the bytes as it writes
// them. A copy whose bytes match the recorded fingerprint is listed with it
// and gives true. One that no longer matches (the stored object was changed
// after signing) is removed again and not listed: false.
// A fingerprint that is not an object name, or a copy that is missing, a
// folder or a symbolic link: "{name} was chosen for inclusion, but its saved
// copy is no longer available". A name that is not one plain path component
// is never joined to the pack folder: "failed to copy {name} into the pack".
Result<bool, ContextError> copy_saved_file_into_pack(const std::filesystem::path& objects_dir,
                                                     const ContentReference& ref,
                                                     const std::filesystem::path& pack_folder,
                                                     PackFileList& files);

// Reads back a file just written into the pack, fingerprints it and lists it
// under its path relative to the pack folder. "failed to read back {path}".
Status<ContextError> record_pack_file(const std::filesystem::path& pack_folder,
                                      const std::filesystem::path& file_path, PackFileList& files);

// A pack as built: its folder, and the copies it was asked to hold but left
// out because their saved copies no longer match what was signed, one line
// each naming the file and why.
struct BuiltEvidencePack {
  std::filesystem::path folder;
  std::vector<std::string> left_out;
};

// The summary the certificate of a pack built with `options` is drawn from:
// each file's copy_available says whether such a pack would hold its copy
// (switched on, its saved copy present and still the bytes its take signed),
// so a file it would not hold reads "not included". The certificate preview
// draws this one, so that it reads as the built pack's certificate will.
// Reads each saved copy switched on whole, to fingerprint it.
Result<PackSummary, ContextError> pack_certificate_summary(const ProjectState& state,
                                                           const EvidencePackOptions& options);

// Builds the pack of the take `options.checkpoint` inside `output_folder`
// (created when missing). The pack is signed by `signing_key`, recorded as
// `contributor_id`; a key that is not the public key the manifest lists for
// that contributor is refused before anything is created, as is an existing
// pack folder path, whatever it is. Every file listed in signature.json
// holds the bytes listed for it: the pack checks out as built. Its
// certificate says a file's copy is included only when the pack holds it.
Result<BuiltEvidencePack, ContextError> build_evidence_pack(
    const ProjectState& state, std::string_view contributor_id, const SigningKey& signing_key,
    const EvidencePackOptions& options, const std::filesystem::path& output_folder);

}  // namespace kestrove
