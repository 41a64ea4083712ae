#pragma once
// The plain-words description of one signed take (the checkpoint) that the
// evidence certificate and its preview show. A summary owns all its texts and
// holds no reference into the loaded session it was made from; it is never
// written to a file. Every text is UTF-8.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/project_state.h"
#include "platform/result.h"

namespace kestrove {

// One file the take recorded.
struct PackFileInfo {
  std::string name;             // last component of the recorded path ("" when it has none)
  std::string sha256;           // the recorded fingerprint, as recorded
  std::uint64_t byte_size = 0;  // the recorded size
  // A saved copy is present in the session's object store. In the summary a
  // pack's certificate is drawn from, the pack holds the copy (see
  // pack_certificate_summary); the certificate says "included" only then.
  bool copy_available = false;

  bool operator==(const PackFileInfo&) const = default;
};

struct PackSummary {
  std::string entry_id;         // the checkpoint's entry_id
  std::string work_id;          // the manifest's work_id
  std::string take_label;       // "Take {} · {}"
  std::string timestamp_local;  // the checkpoint's RFC 3339 time, unchanged
  std::string files_line;       // "{} file{} · {}"
  std::string chain_status;     // "verified, no gaps" or "issue found — see Check history"
  std::string signers_line;     // "{} signer{}"
  std::string signer_name;      // the signer's display name, or "unknown"
  std::string key_created;      // date the signing key was made, or "an unknown date"
  std::string statement;        // the one-paragraph statement of what was signed
  std::optional<PackFileInfo> project_file;  // the take's first DAW project file
  std::optional<PackFileInfo> audio_file;    // the take's first audio bounce
  std::uint64_t causal_position = 0;         // the checkpoint's causal position
  // The take's number: the takes (is_take) from the first entry up to and
  // including it. Other entries of the history are not counted.
  std::uint64_t take_number = 0;
  bool chain_verified = false;  // the chain up to the take has no issue
  std::string signer_id;        // the checkpoint's contributor_id
  // public_key_fingerprint of the signer's key as the manifest lists it;
  // absent for a signer the manifest doesn't list or a key that isn't one.
  std::optional<std::string> signer_key_fingerprint;

  bool operator==(const PackSummary&) const = default;
};

inline constexpr std::string_view kCheckpointNotFound =
    "checkpoint not found in this project's history";
inline constexpr std::string_view kChainVerified = "verified, no gaps";
inline constexpr std::string_view kChainIssueFound = "issue found — see Check history";
inline constexpr std::string_view kNotATake =
    "this entry of the history is not a take, and only a take can be packed";

// The summary of the take whose entry_id is `entry_id` (compared byte for
// byte; the first match in ledger order). Verifies the chain from the first
// entry up to the take and looks up whether the take's saved copies are in
// the object store; writes nothing and caches nothing. Fails with the plain
// message kCheckpointNotFound, or kNotATake for an entry that is no take
// (a settings change, key rotation or identity recovery).
Result<PackSummary, ContextError> build_pack_summary(const ProjectState& state,
                                                     std::string_view entry_id);

// "14 Mar 2025, 16:05 UTC+01:00": the wall-clock time of an RFC 3339 text at
// its own offset (no conversion to the local zone), and that offset. A text
// that does not parse comes back unchanged.
std::string pack_date_text(std::string_view rfc3339);

// The contributor the manifest lists first under `contributor_id` (the one
// whose public key checks that contributor's signatures), or null.
const Contributor* listed_contributor(const WorkManifest& manifest,
                                      std::string_view contributor_id);

// The fingerprint of an Ed25519 public key given as Base64 (as the manifest
// lists it): the SHA-256 of its 32 raw bytes, 64 lower-case hexadecimal
// digits. Absent when the text is not the Base64 of 32 bytes.
std::optional<std::string> public_key_fingerprint(std::string_view public_key_base64);

// A fingerprint as the certificate prints it: groups of 8 bytes (each shown
// as UTF-8 with ill-formed sequences replaced), four groups a line, two
// spaces between groups. 64 hexadecimal digits give two lines of 38.
std::vector<std::string> grouped_fingerprint_lines(std::string_view fingerprint);

// The last component of a recorded path, "/" and "\" both separating, a
// trailing separator ignored; "" when the path has no final name (it ends in
// "..", or is only a root). Ill-formed UTF-8 becomes U+FFFD.
std::string file_name_text(std::string_view path_text);

// Whether the object store holds a saved copy named `sha256_hash`: the name is
// an object name (64 lower-case hex digits) and objects_dir/name is a regular
// file, not a folder and not a symbolic link. Any failure to look is "no".
bool saved_copy_present(const std::filesystem::path& objects_dir, std::string_view sha256_hash);

}  // namespace kestrove
