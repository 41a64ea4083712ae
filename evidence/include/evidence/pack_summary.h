#pragma once
// The plain-words description of one signed take (the checkpoint) that the
// evidence certificate and its preview show. A summary owns all its texts and
// holds no reference into the loaded session it was made from; it is never
// written to a file. Every text is UTF-8.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrove {

// One file the take recorded.
struct PackFileInfo {
  std::string name;             // last component of the recorded path ("" when it has none)
  std::string sha256;           // the recorded fingerprint, as recorded
  std::uint64_t byte_size = 0;  // the recorded size
  bool copy_available = false;  // a saved copy is present in the session's object store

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

  bool operator==(const PackSummary&) const = default;
};

}  // namespace kestrove
