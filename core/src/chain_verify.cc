#include "core/chain_verify.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <span>
#include <unordered_map>

#include "core/base64.h"
#include "core/entry_hash.h"
#include "core/error.h"
#include "core/keys.h"
#include "core/manifest_head.h"
#include "core/parallel.h"
#include "core/time.h"

namespace kestrove {
namespace {

ChainIssue issue_at(ChainIssue::Kind kind, std::uint64_t index, const LedgerEntry& e) {
  ChainIssue issue;
  issue.kind = kind;
  issue.index = index;
  issue.entry_id = e.entry_id;
  return issue;
}

}  // namespace

std::string fmt_chain_issue(const ChainIssue& i) {
  const std::string head = "entry #" + std::to_string(i.index);
  const std::string with_id = head + " (" + short_text(i.entry_id) + "): ";
  switch (i.kind) {
    case ChainIssue::Kind::CausalPositionGap:
      return head + ": causal_position gap (expected " + std::to_string(i.expected_position) +
             ", found " + std::to_string(i.found_position) + ")";
    case ChainIssue::Kind::BrokenParentLink: {
      std::string expected =
          i.expected_parent ? "Some(" + debug_quote(*i.expected_parent) + ")" : "None";
      std::string found = "[";
      for (size_t k = 0; k < i.found_parents.size(); ++k) {
        if (k) found += ", ";
        found += debug_quote(i.found_parents[k]);
      }
      found += "]";
      return with_id + "broken parent link (expected parent_entry_hashes " + expected + ", found " +
             found + ")";
    }
    case ChainIssue::Kind::UnintroducedContributor:
      return with_id + "contributor_id " + short_text(i.contributor_id) +
             " was never legitimately introduced in this chain (not the bootstrap contributor, "
             "and not named by a prior verified key-rotation entry)";
    case ChainIssue::Kind::MalformedKeyRotation:
      return with_id + "malformed key rotation: " + i.text;
    case ChainIssue::Kind::MalformedIdentityRecovery:
      return with_id + "malformed identity recovery: " + i.text;
    case ChainIssue::Kind::ContributorNotInManifest:
      return with_id + "contributor_id " + short_text(i.contributor_id) + " not found in manifest";
    case ChainIssue::Kind::InvalidManifestPublicKey:
      return with_id + "contributor " + short_text(i.contributor_id) +
             " has an invalid public key in manifest: " + i.text;
    case ChainIssue::Kind::EntryHashMismatch:
      return with_id + "entry_hash mismatch (stored " + short_text(i.stored) + ", recomputed " +
             i.recomputed + ") \xE2\x80\x94 entry content was modified after signing";
    case ChainIssue::Kind::SignatureMismatch:
      return with_id + "signature does not verify: " + i.text;
    case ChainIssue::Kind::LedgerEndsBeforeManifestHead:
      return i.text;
  }
  return {};
}

namespace {

// Entries a thread takes at a time for their hashes and signatures, at most.
constexpr std::uint64_t kCryptoBatch = 8;

// The manifest's contributors by id (the first listing of an id counts), each
// key parsed once, when first needed, by whichever thread needs it first.
class ContributorKeys {
 public:
  explicit ContributorKeys(const std::vector<Contributor>& contributors)
      : contributors_(contributors), once_(contributors.size()), keys_(contributors.size()) {
    index_.reserve(contributors.size());
    for (size_t k = 0; k < contributors.size(); ++k) {
      index_.emplace(contributors[k].contributor_id, k);
    }
  }

  // The contributor `id` names, or nullptr.
  const Contributor* find(std::string_view id, size_t* at) const {
    auto it = index_.find(id);
    if (it == index_.end()) return nullptr;
    *at = it->second;
    return &contributors_[it->second];
  }

  // Parsing checks that the key is a valid curve point, which costs about
  // as much as a verification: each contributor's key is parsed once.
  const Result<VerifyingKey, CoreError>& key(size_t at) {
    std::call_once(once_[at],
                   [&] { keys_[at].emplace(parse_verifying_key(contributors_[at].public_key)); });
    return *keys_[at];
  }

 private:
  const std::vector<Contributor>& contributors_;
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<std::once_flag> once_;
  std::vector<std::optional<Result<VerifyingKey, CoreError>>> keys_;
};

// Steps 8 and 9 for one entry whose signer's key is `key`: the recomputed
// hash against the stored one, then the signature. The finding, if any.
std::optional<ChainIssue> check_hash_and_signature(std::uint64_t i, const LedgerEntry& e,
                                                   const VerifyingKey& key) {
  using K = ChainIssue::Kind;
  auto hash = compute_entry_hash(e);
  if (!hash.ok()) {
    ChainIssue issue = issue_at(K::SignatureMismatch, i, e);
    issue.text = "could not recompute hash: " + hash.error().message();
    return issue;
  }
  if (*hash != e.entry_hash) {
    ChainIssue issue = issue_at(K::EntryHashMismatch, i, e);
    issue.stored = e.entry_hash;
    issue.recomputed = *hash;
    return issue;
  }
  auto sig = base64_decode(e.signature);
  std::string sig_error;
  if (!sig.ok()) {
    sig_error = "invalid base64 signature: " + sig.error();
  } else if (sig->size() != 64) {
    sig_error = "expected 64-byte signature, got " + std::to_string(sig->size());
  } else if (!key.verify(e.entry_hash, std::span<const std::uint8_t, 64>(sig->data(), 64))) {
    sig_error = "signature error";
  }
  if (sig_error.empty()) return std::nullopt;
  ChainIssue issue = issue_at(K::SignatureMismatch, i, e);
  issue.text = std::move(sig_error);
  return issue;
}

// Whether `e` links to the entry before it, whose hash is `previous`
// (nullptr: `e` is the first entry and links to none).
bool parent_link_follows(const LedgerEntry& e, const std::string* previous) {
  return previous ? e.parent_entry_hashes.size() == 1 && e.parent_entry_hashes[0] == *previous
                  : e.parent_entry_hashes.empty();
}

// How the payloads of an entry fail to match its event type.
struct PayloadMismatch {
  ChainIssue::Kind kind;
  const char* text;
};

// Whether `e` carries a key rotation payload exactly when it is a key
// rotation, and an identity recovery payload exactly when it is one.
std::optional<PayloadMismatch> payload_mismatch(const LedgerEntry& e) {
  using K = ChainIssue::Kind;
  const bool is_rotation = e.event_type == EventType::KeyRotation;
  const bool is_recovery = e.event_type == EventType::IdentityRecovery;
  if (is_rotation && !e.key_rotation) {
    return PayloadMismatch{K::MalformedKeyRotation,
                           "event_type is key_rotation but key_rotation payload is missing"};
  }
  if (!is_rotation && e.key_rotation) {
    return PayloadMismatch{K::MalformedKeyRotation,
                           "key_rotation payload present on a non-key_rotation entry"};
  }
  if (is_recovery && !e.identity_recovery) {
    return PayloadMismatch{
        K::MalformedIdentityRecovery,
        "event_type is identity_recovery but identity_recovery payload is missing"};
  }
  if (!is_recovery && e.identity_recovery) {
    return PayloadMismatch{K::MalformedIdentityRecovery,
                           "identity_recovery payload present on a non-identity_recovery entry"};
  }
  return std::nullopt;
}

// What one walk over the list in order finds: every check but the hashes and
// signatures, each entry taken as if every one before it verified.
struct OrderWalk {
  std::optional<ChainIssue> issue;          // the first finding
  std::uint64_t stop = 0;                   // its position, or the list's length
  std::optional<std::uint64_t> regression;  // the first time regression
  std::vector<std::uint64_t> recoveries;
};

OrderWalk walk_in_order(std::span<const LedgerEntry> entries, ContributorKeys& keys,
                        std::atomic<std::uint64_t>& limit) {
  OrderWalk walk;
  walk.stop = entries.size();
  std::set<std::string, std::less<>> introduced;
  std::optional<Timestamp> last_time;
  const auto stop = [&](ChainIssue issue, std::uint64_t i) {
    walk.issue = std::move(issue);
    walk.stop = i;
    limit.store(i);
    return walk;
  };
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    const LedgerEntry& e = entries[i];
    using K = ChainIssue::Kind;

    // Time note: only the first regression, unreadable times skipped.
    if (!walk.regression) {
      if (auto t = parse_rfc3339(e.timestamp_local)) {
        if (last_time && !(t->instant > *last_time)) walk.regression = i;
        last_time = t->instant;
      }
    }

    if (e.causal_position != i) {
      ChainIssue issue;
      issue.kind = K::CausalPositionGap;
      issue.index = i;
      issue.entry_id = e.entry_id;
      issue.expected_position = i;
      issue.found_position = e.causal_position;
      return stop(std::move(issue), i);
    }

    // Every entry before this one verified, or the walk would have ended
    // there: the previous verified hash is the previous entry's.
    const std::string* previous_hash = i > 0 ? &entries[i - 1].entry_hash : nullptr;
    if (!parent_link_follows(e, previous_hash)) {
      ChainIssue issue = issue_at(K::BrokenParentLink, i, e);
      if (previous_hash) issue.expected_parent = *previous_hash;
      issue.found_parents = e.parent_entry_hashes;
      return stop(std::move(issue), i);
    }

    if (const std::optional<PayloadMismatch> malformed = payload_mismatch(e)) {
      ChainIssue issue = issue_at(malformed->kind, i, e);
      issue.text = malformed->text;
      return stop(std::move(issue), i);
    }

    const bool is_recovery = e.event_type == EventType::IdentityRecovery;
    const std::string& signer = e.contributor_id;
    if (is_recovery || i == 0) {
      introduced.insert(signer);
    } else if (!introduced.count(signer)) {
      ChainIssue issue = issue_at(K::UnintroducedContributor, i, e);
      issue.contributor_id = signer;
      return stop(std::move(issue), i);
    }

    size_t at = 0;
    if (!keys.find(signer, &at)) {
      ChainIssue issue = issue_at(K::ContributorNotInManifest, i, e);
      issue.contributor_id = signer;
      return stop(std::move(issue), i);
    }
    const Result<VerifyingKey, CoreError>& key = keys.key(at);
    if (!key.ok()) {
      ChainIssue issue = issue_at(K::InvalidManifestPublicKey, i, e);
      issue.contributor_id = signer;
      issue.text = key.error().message();
      return stop(std::move(issue), i);
    }

    // A rotation names its successor once it verified itself: the walk
    // goes on past it only when it did.
    if (e.key_rotation) introduced.insert(e.key_rotation->new_contributor_id);
    if (is_recovery) walk.recoveries.push_back(i);
  }
  return walk;
}

}  // namespace

bool verifies_as_next(const std::vector<Contributor>& contributors,
                      const std::optional<std::string>& parent, std::uint64_t position,
                      const LedgerEntry& e) {
  if (e.causal_position != position) return false;
  if (!parent_link_follows(e, parent ? &*parent : nullptr)) return false;
  if (payload_mismatch(e)) return false;
  ContributorKeys keys(contributors);
  size_t at = 0;
  if (!keys.find(e.contributor_id, &at)) return false;
  const Result<VerifyingKey, CoreError>& key = keys.key(at);
  return key.ok() && !check_hash_and_signature(position, e, key.value());
}

VerifyReport verify_chain(const std::vector<Contributor>& contributors,
                          std::span<const LedgerEntry> entries, const VerifyPool& pool) {
  ContributorKeys keys(contributors);
  const std::uint64_t n = entries.size();

  // Hashes and signatures are checked on a few threads while one thread
  // walks the list in order for everything else. Entries at or past where
  // the walk stopped, or past the first bad signature, need no checking.
  std::atomic<std::uint64_t> limit{n};
  std::atomic<std::uint64_t> first_bad{n};
  std::atomic<std::uint64_t> next_batch{0};
  std::mutex found_mutex;
  std::optional<ChainIssue> found;  // the finding at first_bad
  std::atomic<bool> walk_taken{false};
  OrderWalk walk;

  const unsigned threads = thread_count_for(n, pool.entries_per_thread, pool.max_threads);
  // Batches small enough that every thread gets a few.
  const std::uint64_t batch = std::clamp<std::uint64_t>(n / (4 * threads), 1, kCryptoBatch);
  const auto check_batches = [&] {
    for (;;) {
      const std::uint64_t begin = next_batch.fetch_add(1) * batch;
      for (std::uint64_t i = begin; i < begin + batch && i < n; ++i) {
        if (i >= limit.load() || i >= first_bad.load()) return;
        const LedgerEntry& e = entries[i];
        size_t at = 0;
        // An entry without a usable key stops the walk at it, or before.
        if (!keys.find(e.contributor_id, &at)) continue;
        const Result<VerifyingKey, CoreError>& key = keys.key(at);
        if (!key.ok()) continue;
        auto issue = check_hash_and_signature(i, e, *key);
        if (!issue) continue;
        const std::lock_guard lock(found_mutex);
        if (i < first_bad.load()) {
          found = std::move(issue);
          first_bad.store(i);
        }
        return;
      }
      if (begin >= n) return;
    }
  };
  run_on_threads(threads, [&] {
    if (!walk_taken.exchange(true)) walk = walk_in_order(entries, keys, limit);
    check_batches();
  });

  VerifyReport report;
  std::uint64_t stop = walk.stop;
  if (first_bad.load() < stop) {
    stop = first_bad.load();
    report.issue = std::move(found);
  } else {
    report.issue = std::move(walk.issue);
  }
  report.verified_count = stop;
  if (stop > 0) report.head_hash = entries[stop - 1].entry_hash;
  if (walk.regression && *walk.regression <= stop) {
    report.first_timestamp_regression = walk.regression;
  }
  for (std::uint64_t i : walk.recoveries) {
    if (i < stop) report.identity_recovery_indexes.push_back(i);
  }
  return report;
}

VerifyReport verify_chain_and_head(const WorkManifest& manifest,
                                   const std::vector<LedgerEntry>& entries) {
  VerifyReport report = verify_chain(manifest.contributors, entries);
  if (report.issue) return report;
  if (auto gap = check_manifest_head(manifest, entries)) {
    ChainIssue issue;
    issue.kind = ChainIssue::Kind::LedgerEndsBeforeManifestHead;
    issue.index = entries.size();
    issue.text = fmt_manifest_head_gap(*gap);
    report.issue = std::move(issue);
  }
  return report;
}

}  // namespace kestrove
