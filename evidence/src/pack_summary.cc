/*
 * Turns one take in a project's ledger into the texts and facts of a summary. build_pack_summary
 * finds the entry, refuses one that is absent or not a take, then fills the result from the entry,
 * the manifest, the ledger up to that entry and the objects directory. The smaller functions
 * format dates and file names, look up the signer and hash the key for it;
 * grouped_fingerprint_lines is separate and splits a fingerprint into display lines. The functions
 * share no mutable state, so each can be called alone.
 */
#include "evidence/pack_summary.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "core/base64.h"
#include "core/chain_verify.h"
#include "core/file_classify.h"
#include "core/sha256.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "core/utf8.h"

namespace kestrove {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Tests against the room left above a, since max - a can't wrap while a + b could. With a at max -
// 5 and b at 10, 10 > 5 and the result stays at max instead of wrapping to 4.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// When several references share a type, the earliest in ledger order wins. The pointer refers into
// the entry and is valid only as long as its content_refs are left alone.
const ContentReference* first_of_type(const LedgerEntry& entry, ContentType type) {
  for (const auto& ref : entry.content_refs) {
    if (ref.content_type == type) return &ref;
  }
  return nullptr;
}

std::optional<PackFileInfo> file_info(const ContentReference* ref,
                                      const std::filesystem::path& objects_dir) {
  // Null is the normal result of first_of_type for a take without that kind of file, so it passes
  // through as an empty optional.
  if (ref == nullptr) return std::nullopt;
  PackFileInfo info;
  info.name = file_name_text(ref->storage.local_path);
  info.sha256 = ref->sha256_hash;
  info.byte_size = ref->byte_size;
  info.copy_available = saved_copy_present(objects_dir, ref->sha256_hash);
  return info;
}

}  // namespace

bool saved_copy_present(const std::filesystem::path& objects_dir, std::string_view sha256_hash) {
  // The hash becomes a path component, so its form is checked before the join: an absolute path on
  // the right of "/" would replace objects_dir altogether.
  if (!is_object_name(sha256_hash)) return false;
  std::error_code ec;
  // symlink_status does not follow links, so a link under the object's name counts as absent even
  // when its target is a regular file. The error_code overload turns a failed lookup into false,
  // not an exception.
  const auto st = std::filesystem::symlink_status(objects_dir / sha256_hash, ec);
  return !ec && std::filesystem::is_regular_file(st);
}

std::string pack_date_text(std::string_view rfc3339) {
  const auto parsed = parse_rfc3339(rfc3339);
  // Text that doesn't parse is shown as it was given.
  if (!parsed) return std::string(rfc3339);
  // The wall clock at the text's own offset: shift the instant by it and read
  // the civil date and time of the result as if it were UTC.
  std::int64_t wall = parsed->instant.seconds + parsed->offset_seconds;
  // A leap second (":60") belongs to the minute it is written in; counted as
  // one more second it would show the next minute, possibly the next day.
  if (rfc3339.substr(17, 2) == "60") wall -= 1;
  std::int64_t days = wall / 86400;
  std::int64_t secs = wall % 86400;
  // Division truncates towards zero, so times before 1970 need a borrow: wall = -1 gives days 0
  // and secs -1, corrected to day -1 and 86399, which is 31 Dec 1969, 23:59.
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, &year, &month, &day);
  const std::int32_t offset = parsed->offset_seconds;
  // The sign is printed separately from the magnitude, so -1800 seconds gives 30 minutes and
  // "-00:30"; a signed hour of zero would lose the minus.
  const std::int32_t offset_minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{} {} {:04}, {:02}:{:02} UTC{}{:02}:{:02}", day, kMonths[month - 1], year,
                     secs / 3600, (secs % 3600) / 60, offset < 0 ? '-' : '+', offset_minutes / 60,
                     offset_minutes % 60);
}

const Contributor* listed_contributor(const WorkManifest& manifest,
                                      std::string_view contributor_id) {
  for (const Contributor& c : manifest.contributors) {
    if (c.contributor_id == contributor_id) return &c;
  }
  return nullptr;
}

std::optional<std::string> public_key_fingerprint(std::string_view public_key_base64) {
  auto raw = base64_decode(public_key_base64);
  // The hash covers the 32 decoded bytes, not the base64 text; bad base64 or any other length
  // yields no fingerprint.
  if (!raw.ok() || raw->size() != 32) return std::nullopt;
  return sha256_hex(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
}

std::vector<std::string> grouped_fingerprint_lines(std::string_view fingerprint) {
  std::vector<std::string> lines;
  std::size_t groups_in_line = 0;
  // A 64-digit fingerprint gives eight groups of 8, so two lines of four, each 38 characters with
  // the double spaces. A shorter last group is kept, and empty input gives no lines.
  for (std::size_t at = 0; at < fingerprint.size(); at += 8) {
    std::string group = lossy_utf8(fingerprint.substr(at, 8));
    if (groups_in_line == 0) {
      lines.push_back(std::move(group));
    } else {
      lines.back() += "  ";
      lines.back() += group;
    }
    groups_in_line = (groups_in_line + 1) % 4;
  }
  return lines;
}

std::string file_name_text(std::string_view path_text) {
  // Components between separators; empty ones (repeated or trailing
  // separators) and "." carry no name.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path_text.size(); ++i) {
    // The end of the text acts as a last separator, and testing it first keeps path_text[i] in
    // range. Both slashes split on every platform: "C:\Takes\mix.wav" gives "C:", "Takes" and
    // "mix.wav".
    if (i == path_text.size() || path_text[i] == '/' || path_text[i] == '\\') {
      const std::string_view part = path_text.substr(start, i - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  if (parts.empty()) return "";
  const std::string_view last = parts.back();
  if (last == "..") return "";
  // A lone drive prefix ("C:", "C:\\") is a root, not a name.
  if (parts.size() == 1 && path_text.front() != '/' && path_text.front() != '\\' &&
      last.size() == 2 && last[1] == ':') {
    return "";
  }
  return lossy_utf8(last);
}

Result<PackSummary, ContextError> build_pack_summary(const ProjectState& state,
                                                     std::string_view entry_id) {
  const auto& entries = state.ledger.entries;
  size_t k = 0;
  while (k < entries.size() && entries[k].entry_id != entry_id) ++k;
  // From here on k is a valid index, and the k + 1 entries ending at it are the history used
  // below.
  if (k == entries.size()) return fail(ContextError::message(std::string(kCheckpointNotFound)));
  const LedgerEntry& e = entries[k];
  if (!is_take(e.event_type)) return fail(ContextError::message(std::string(kNotATake)));

  PackSummary s;
  s.entry_id = e.entry_id;
  s.work_id = state.manifest.work_id;
  s.timestamp_local = e.timestamp_local;
  s.causal_position = e.causal_position;
  const std::string when = pack_date_text(e.timestamp_local);

  std::uint64_t total = 0;
  for (const auto& ref : e.content_refs) total = saturating_add(total, ref.byte_size);
  const size_t n = e.content_refs.size();
  s.files_line = fmt::format("{} file{} · {}", n, n == 1 ? "" : "s", format_byte_size(total));

  // Only the history up to the take counts; later entries are not looked at.
  const VerifyReport report =
      verify_chain(state.manifest.contributors, std::span<const LedgerEntry>(entries).first(k + 1));
  // A chain issue does not fail the build; it is reported in the status text and the rest is still
  // filled in.
  s.chain_verified = !report.issue;
  s.chain_status = std::string(s.chain_verified ? kChainVerified : kChainIssueFound);

  // Distinct contributor ids are counted, so one person with three entries is one signer. The
  // views point into the ledger's own strings, which outlive this set.
  std::set<std::string_view> signers;
  for (size_t i = 0; i <= k; ++i) signers.insert(entries[i].contributor_id);
  s.signers_line = fmt::format("{} signer{}", signers.size(), signers.size() == 1 ? "" : "s");

  s.signer_id = e.contributor_id;
  // These defaults remain when the manifest doesn't list the signer, and the statement below is
  // then worded with them.
  s.signer_name = "unknown";
  s.key_created = "an unknown date";
  if (const Contributor* c = listed_contributor(state.manifest, e.contributor_id)) {
    s.signer_name = c->display_name;
    s.key_created = pack_date_text(c->key_created_at);
    s.signer_key_fingerprint = public_key_fingerprint(c->public_key);
  }

  s.statement = fmt::format(
      "On {}, {} held these exact files, signed with a key created on {}. Any change to them "
      "after that date breaks the signature — so this is what the work looked like before "
      "anything else existed.",
      when, s.signer_name, s.key_created);
  // Numbered among the takes, as the session's history numbers them.
  for (size_t i = 0; i <= k; ++i) s.take_number += is_take(entries[i].event_type) ? 1 : 0;
  // The count runs through k, so the take includes itself: for a take, another event and this
  // take, the loop adds two.
  s.take_label = fmt::format("Take {} · {}", s.take_number, when);

  s.project_file = file_info(first_of_type(e, ContentType::DawSession), state.paths.objects_dir);
  s.audio_file = file_info(first_of_type(e, ContentType::AudioBounce), state.paths.objects_dir);
  return s;
}

}  // namespace kestrove
