#include "core/chain_verify.h"

#include <map>
#include <set>
#include <span>

#include "core/base64.h"
#include "core/entry_hash.h"
#include "core/error.h"
#include "core/keys.h"
#include "core/manifest_head.h"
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

VerifyReport verify_chain(const std::vector<Contributor>& contributors,
                          const std::vector<LedgerEntry>& entries) {
  VerifyReport report;
  std::optional<std::string> previous_hash;
  std::set<std::string> introduced;
  std::optional<Timestamp> last_time;
  std::map<const Contributor*, Result<VerifyingKey, CoreError>> parsed_keys;

  auto stop = [&](ChainIssue issue, std::uint64_t i) {
    report.issue = std::move(issue);
    report.verified_count = i;
    report.head_hash = previous_hash;
    return report;
  };

  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    const LedgerEntry& e = entries[i];
    using K = ChainIssue::Kind;

    // Time note: only the first regression, unreadable times skipped.
    if (!report.first_timestamp_regression) {
      if (auto t = parse_rfc3339(e.timestamp_local)) {
        if (last_time && !(t->instant > *last_time)) report.first_timestamp_regression = i;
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

    const std::vector<std::string> expected_parents =
        previous_hash ? std::vector<std::string>{*previous_hash} : std::vector<std::string>{};
    if (e.parent_entry_hashes != expected_parents) {
      ChainIssue issue = issue_at(K::BrokenParentLink, i, e);
      issue.expected_parent = previous_hash;
      issue.found_parents = e.parent_entry_hashes;
      return stop(std::move(issue), i);
    }

    const bool is_rotation = e.event_type == EventType::KeyRotation;
    const bool is_recovery = e.event_type == EventType::IdentityRecovery;
    const char* malformed = nullptr;
    K malformed_kind = K::MalformedKeyRotation;
    if (is_rotation && !e.key_rotation) {
      malformed = "event_type is key_rotation but key_rotation payload is missing";
    } else if (!is_rotation && e.key_rotation) {
      malformed = "key_rotation payload present on a non-key_rotation entry";
    } else if (is_recovery && !e.identity_recovery) {
      malformed = "event_type is identity_recovery but identity_recovery payload is missing";
      malformed_kind = K::MalformedIdentityRecovery;
    } else if (!is_recovery && e.identity_recovery) {
      malformed = "identity_recovery payload present on a non-identity_recovery entry";
      malformed_kind = K::MalformedIdentityRecovery;
    }
    if (malformed) {
      ChainIssue issue = issue_at(malformed_kind, i, e);
      issue.text = malformed;
      return stop(std::move(issue), i);
    }

    const std::string& signer = e.contributor_id;
    if (is_recovery || i == 0) {
      introduced.insert(signer);
    } else if (!introduced.count(signer)) {
      ChainIssue issue = issue_at(K::UnintroducedContributor, i, e);
      issue.contributor_id = signer;
      return stop(std::move(issue), i);
    }

    const Contributor* contributor = nullptr;
    for (const auto& c : contributors) {
      if (c.contributor_id == signer) {
        contributor = &c;
        break;
      }
    }
    if (!contributor) {
      ChainIssue issue = issue_at(K::ContributorNotInManifest, i, e);
      issue.contributor_id = signer;
      return stop(std::move(issue), i);
    }

    // Parsing checks that the key is a valid curve point, which costs about
    // as much as a verification: each contributor's key is parsed once.
    auto cached = parsed_keys.find(contributor);
    if (cached == parsed_keys.end()) {
      cached = parsed_keys.emplace(contributor, parse_verifying_key(contributor->public_key)).first;
    }
    const Result<VerifyingKey, CoreError>& key = cached->second;
    if (!key.ok()) {
      ChainIssue issue = issue_at(K::InvalidManifestPublicKey, i, e);
      issue.contributor_id = signer;
      issue.text = key.error().message();
      return stop(std::move(issue), i);
    }

    auto hash = compute_entry_hash(e);
    if (!hash.ok()) {
      ChainIssue issue = issue_at(K::SignatureMismatch, i, e);
      issue.text = "could not recompute hash: " + hash.error().message();
      return stop(std::move(issue), i);
    }
    if (*hash != e.entry_hash) {
      ChainIssue issue = issue_at(K::EntryHashMismatch, i, e);
      issue.stored = e.entry_hash;
      issue.recomputed = *hash;
      return stop(std::move(issue), i);
    }

    auto sig = base64_decode(e.signature);
    std::string sig_error;
    if (!sig.ok()) {
      sig_error = "invalid base64 signature: " + sig.error();
    } else if (sig->size() != 64) {
      sig_error = "expected 64-byte signature, got " + std::to_string(sig->size());
    } else if (!key->verify(e.entry_hash, std::span<const std::uint8_t, 64>(sig->data(), 64))) {
      sig_error = "signature error";
    }
    if (!sig_error.empty()) {
      ChainIssue issue = issue_at(K::SignatureMismatch, i, e);
      issue.text = sig_error;
      return stop(std::move(issue), i);
    }

    previous_hash = e.entry_hash;
    if (e.key_rotation) introduced.insert(e.key_rotation->new_contributor_id);
    if (is_recovery) report.identity_recovery_indexes.push_back(i);
  }
  report.verified_count = entries.size();
  report.head_hash = previous_hash;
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
