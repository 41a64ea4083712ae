#pragma once
// Verification of a whole history: positions, parent links, who may sign,
// entry hashes and signatures, in order from the first entry. It stops at the
// first problem and never fails as an operation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ledger_entry.h"
#include "core/manifest.h"

namespace kestrove {

struct ChainIssue {
  enum class Kind {
    CausalPositionGap,
    BrokenParentLink,
    UnintroducedContributor,
    MalformedKeyRotation,
    MalformedIdentityRecovery,
    ContributorNotInManifest,
    InvalidManifestPublicKey,
    EntryHashMismatch,
    SignatureMismatch,
    // Found after the walk, by verify_chain_and_head, which takes the whole
    // manifest: every entry verified, but the ledger ends before the head
    // manifest.json records (its last lines were taken away).
    LedgerEndsBeforeManifestHead,
  };
  Kind kind;
  std::uint64_t index = 0;
  std::string entry_id;  // every kind but CausalPositionGap
  // CausalPositionGap
  std::uint64_t expected_position = 0;
  std::uint64_t found_position = 0;
  // BrokenParentLink
  std::optional<std::string> expected_parent;
  std::vector<std::string> found_parents;
  // UnintroducedContributor, ContributorNotInManifest, InvalidManifestPublicKey
  std::string contributor_id;
  // MalformedKeyRotation, MalformedIdentityRecovery: the reason;
  // InvalidManifestPublicKey, SignatureMismatch: the error;
  // LedgerEndsBeforeManifestHead: the whole message (fmt_manifest_head_gap).
  std::string text;
  // EntryHashMismatch
  std::string stored;
  std::string recomputed;

  bool operator==(const ChainIssue&) const = default;
};

struct VerifyReport {
  std::optional<std::uint64_t> first_timestamp_regression;
  std::optional<ChainIssue> issue;
  std::vector<std::uint64_t> identity_recovery_indexes;
  std::optional<std::string> head_hash;
  std::uint64_t verified_count = 0;

  bool operator==(const VerifyReport&) const = default;
};

// The message of a finding, as the verdicts show it.
std::string fmt_chain_issue(const ChainIssue& issue);

// How verify_chain spreads the entries' hashes and signatures over threads.
struct VerifyPool {
  // At most this many threads, the caller's among them; 0: the machine's
  // hardware_concurrency.
  unsigned max_threads = 0;
  // A thread only for each this many entries: a list shorter than twice this
  // is checked on the caller's thread alone.
  std::size_t entries_per_thread = 6;
};

// Walks `entries` from the first against the manifest's `contributors`, and
// reports the first finding as a walk that stops there would. Positions,
// parents, payloads, who may sign and the manifest's keys are checked in
// order on one thread while the hashes and signatures are checked on all
// (`pool`); every thread is joined before it returns. Signatures are checked
// by libsodium, which also refuses small-order and non-canonical points (a
// crafted key or R can't verify every message).
VerifyReport verify_chain(const std::vector<Contributor>& contributors,
                          std::span<const LedgerEntry> entries, const VerifyPool& pool = {});

// Whether `e` verifies as the entry that follows a verified one whose hash is
// `parent` (nothing: `e` would be the first entry) at `position`: its position
// and parent link follow, its payloads match its event type, its hash
// recomputes and its signature verifies with the key `contributors` lists for
// its signer. Who may sign is not judged: that needs the history from its
// start. For a few entries appended after a known one.
bool verifies_as_next(const std::vector<Contributor>& contributors,
                      const std::optional<std::string>& parent, std::uint64_t position,
                      const LedgerEntry& e);

// A session's whole history against its manifest: verify_chain over the
// manifest's contributors, then, when every entry verified, the head the
// manifest records (check_manifest_head). A recorded head the ledger lacks is
// the issue LedgerEndsBeforeManifestHead, at index entries.size(), with
// verified_count and head_hash those of the full walk. Use the other form for
// a part of a ledger (its first entries up to one chosen take).
VerifyReport verify_chain_and_head(const WorkManifest& manifest,
                                   const std::vector<LedgerEntry>& entries);

}  // namespace kestrove
