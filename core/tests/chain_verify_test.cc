/*
 * Runs verify_chain over ledgers built in memory and checks the report: the first finding, the
 * count verified before it, the head hash, and the notes on times and recoveries. A Chain keeps
 * the manifest, the signing keys and the entries together; add() appends a sealed entry and
 * reseal() recomputes links, hashes and signatures from a given entry on. A test that edits an
 * entry and reseals isolates a rule about its content, while an edit without resealing leaves a
 * stale hash or signature to be found. The larger tests repeat each check with different thread
 * pools and require equal reports.
 */
#include "core/chain_verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/base64.h"
#include "core/entry_hash.h"
#include "core/time.h"
#include "session_test_util.h"

namespace kestrove {
namespace {

using testing::make_identity;
using testing::TestIdentity;

// A chain built in memory: every entry hashed, linked and signed by the key
// of its contributor_id (or another one, to forge).
struct Chain {
  std::vector<Contributor> contributors;
  // Borrowed pointers into the TestIdentity objects: the People a chain was built from must
  // outlive it and its copies.
  std::map<std::string, const SigningKey*> keys;
  std::vector<LedgerEntry> entries;

  // Signing key and manifest listing are separate: with in_manifest false the person can still
  // sign entries, but verify_chain is not told of them.
  void know(const TestIdentity& who, bool in_manifest = true) {
    if (in_manifest) contributors.push_back(who.contributor);
    keys[who.contributor.contributor_id] = &who.key;
  }
  // Derives id, position, time and note from the index i. The returned reference lasts until the
  // next add(), which may move the entries. The entry is already sealed, so a change made through
  // it needs reseal() afterwards. From i = 10 on the seconds would have three digits, so longer
  // chains must set their own times.
  LedgerEntry& add(const TestIdentity& who, EventType type = EventType::ManualCheckpoint) {
    LedgerEntry e;
    const size_t i = entries.size();
    e.entry_id = "e0000000-0000-4000-8000-00000000000" + std::to_string(i);
    e.contributor_id = who.contributor.contributor_id;
    e.causal_position = i;
    e.timestamp_local = "2026-03-01T10:00:0" + std::to_string(i) + "+01:00";
    e.event_type = type;
    e.notes = "take " + std::to_string(i);
    entries.push_back(std::move(e));
    reseal(i);
    return entries.back();
  }
  // Recomputes parents, hashes and signatures from `from` on.
  void reseal(size_t from) {
    // The order matters: the hash covers the parents, the signature covers the hash, and the next
    // entry takes this hash as its parent. So it runs upwards from the first changed entry, and
    // earlier entries must already be sealed.
    for (size_t i = from; i < entries.size(); ++i) {
      LedgerEntry& e = entries[i];
      e.parent_entry_hashes.clear();
      if (i > 0) e.parent_entry_hashes.push_back(entries[i - 1].entry_hash);
      e.entry_hash = compute_entry_hash(e).value();
      // Signs with the key of whoever contributor_id names now, so changing that id and resealing
      // gives a valid signature by the other person. An id that was not passed to know() makes
      // at() throw.
      e.signature = keys.at(e.contributor_id)->sign_base64(e.entry_hash);
    }
  }
  VerifyReport verify() const { return verify_chain(contributors, entries); }
};

struct People {
  TestIdentity ada = make_identity("a0000000-0000-4000-8000-00000000000a", "Ada");
  TestIdentity nel = make_identity("b0000000-0000-4000-8000-00000000000b", "Nel");
  TestIdentity rui = make_identity("c0000000-0000-4000-8000-00000000000c", "Rui");
};

// Four plain entries by Ada.
Chain good_chain(const People& p) {
  Chain c;
  // Ada must be listed first: later cases reach her manifest entry as contributors[0] or begin().
  c.know(p.ada);
  c.know(p.nel);
  c.know(p.rui);
  for (int i = 0; i < 4; ++i) c.add(p.ada);
  return c;
}

TEST(VerifyChain, EmptyAndGoodChains) {
  People p;
  EXPECT_EQ(verify_chain({}, {}), VerifyReport{});

  Chain c = good_chain(p);
  VerifyReport r = c.verify();
  // The streamed text is evaluated only if the check fails, so the empty issue is not dereferenced
  // on a good chain.
  EXPECT_FALSE(r.issue.has_value()) << fmt_chain_issue(*r.issue);
  EXPECT_EQ(r.verified_count, 4u);
  EXPECT_EQ(r.head_hash, std::optional<std::string>(c.entries[3].entry_hash));
  EXPECT_FALSE(r.first_timestamp_regression.has_value());
}

// A rotation hands over to Nel; later Rui recovers the identity.
TEST(VerifyChain, RotationAndRecoveryVerify) {
  People p;
  Chain c;
  c.know(p.ada);
  c.know(p.nel);
  c.know(p.rui);
  c.add(p.ada);
  c.add(p.ada);
  // add() has sealed the entry before the payload is filled in, hence the reseal(2). Ada, the
  // outgoing signer, signs the hand-over, and from the next entry on Nel may sign.
  c.add(p.ada, EventType::KeyRotation).key_rotation = KeyRotation{p.nel.contributor.contributor_id};
  c.reseal(2);
  c.add(p.nel);
  // Rui was not named by any earlier entry: a recovery brings in its own signer and lists the ids
  // that are lost. The plain entry after it shows that Rui may go on signing.
  c.add(p.rui, EventType::IdentityRecovery).identity_recovery =
      IdentityRecovery{{p.nel.contributor.contributor_id}};
  c.reseal(4);
  c.add(p.rui);
  const VerifyReport r = c.verify();
  EXPECT_FALSE(r.issue.has_value()) << fmt_chain_issue(*r.issue);
  EXPECT_EQ(r.verified_count, 6u);
  EXPECT_EQ(r.identity_recovery_indexes, std::vector<std::uint64_t>{4});
  EXPECT_EQ(r.head_hash, std::optional<std::string>(c.entries[5].entry_hash));
}

TEST(VerifyChain, EqualTimesAreNotedButVerify) {
  People p;
  Chain c = good_chain(p);
  // An unreadable time is neither a finding nor a regression, or the note would say 2. Entry 3 is
  // then measured against the readable times before it, and being equal to entry 1 is enough to be
  // noted.
  c.entries[2].timestamp_local = "not a time";
  c.entries[3].timestamp_local = c.entries[1].timestamp_local;
  c.reseal(2);
  const VerifyReport r = c.verify();
  EXPECT_FALSE(r.issue.has_value());
  EXPECT_EQ(r.first_timestamp_regression, std::optional<std::uint64_t>(3));
}

TEST(VerifyChain, DuplicateManifestListingUsesTheFirstKey) {
  People p;
  Chain c = good_chain(p);
  Contributor impostor = p.nel.contributor;
  // Nel's key now stands under Ada's id ahead of Ada's own listing. The first listing wins, so
  // Ada's genuine signature fails at entry 0.
  impostor.contributor_id = p.ada.contributor.contributor_id;
  c.contributors.insert(c.contributors.begin(), impostor);
  const VerifyReport r = c.verify();
  ASSERT_TRUE(r.issue.has_value());
  EXPECT_EQ(r.issue->kind, ChainIssue::Kind::SignatureMismatch);
  EXPECT_EQ(r.verified_count, 0u);
}

// Each fixture edits a good chain; the first finding, where verification
// stopped, and the exact message.
TEST(VerifyChain, EveryFindingWithItsMessage) {
  People p;
  // Stays unchanged while each case edits a copy, so the expected messages can quote its ids and
  // hashes.
  const Chain base = good_chain(p);
  const auto& e = base.entries;
  const std::string ada = p.ada.contributor.contributor_id;
  const std::string nel = p.nel.contributor.contributor_id;

  struct Case {
    const char* name;
    std::function<void(Chain&)> edit;
    std::uint64_t index;  // also the verified count
    std::string message;
  };
  // Taken from the key parser itself, so this test pins how the message is put together and not
  // the parser's wording.
  const std::string bad_key_error = parse_verifying_key("AAAA").error().message();
  // Many edits break more than one rule, so the table also fixes the order of the checks:
  // position, then parent link, then hash. The swapped lines, for instance, have a wrong parent
  // too, but the gap is reported.
  const std::vector<Case> cases = {
      {"changed note", [](Chain& c) { c.entries[2].notes = "edited"; }, 2,
       "entry #2 (" + e[2].entry_id + "): entry_hash mismatch (stored " + e[2].entry_hash +
           ", recomputed " +
           [&] {
             LedgerEntry x = e[2];
             x.notes = "edited";
             return compute_entry_hash(x).value();
           }() +
           ") \u2014 entry content was modified after signing"},
      {"changed note, hash recomputed",
       [](Chain& c) {
         c.entries[3].notes = "edited";
         // The hash is right again but the signature still covers the old one, so the finding
         // moves from the hash to the signature.
         c.entries[3].entry_hash = compute_entry_hash(c.entries[3]).value();
       },
       3, "entry #3 (" + e[3].entry_id + "): signature does not verify: signature error"},
      {"swapped lines", [](Chain& c) { std::swap(c.entries[1], c.entries[2]); }, 1,
       "entry #1: causal_position gap (expected 1, found 2)"},
      {"parent on the first entry",
       [&](Chain& c) {
         c.entries[0].parent_entry_hashes = {"x\"y"};
         c.reseal(0);
         // reseal() clears the parents, so the link is set after it. That leaves the hash stale as
         // well, yet the link is what gets reported.
         c.entries[0].parent_entry_hashes = {"x\"y"};
       },
       0,
       "entry #0 (" + e[0].entry_id +
           "): broken parent link (expected parent_entry_hashes None, found [\"x\\\"y\"])"},
      {"broken parent",
       [&](Chain& c) {
         // The right parent is present but not alone: the list must hold exactly the previous
         // entry's hash.
         c.entries[2].parent_entry_hashes = {e[0].entry_hash, e[1].entry_hash};
       },
       2,
       "entry #2 (" + e[2].entry_id +
           "): broken parent link (expected parent_entry_hashes Some(\"" + e[1].entry_hash +
           "\"), found [\"" + e[0].entry_hash + "\", \"" + e[1].entry_hash + "\"])"},
      {"signer never introduced",
       [&](Chain& c) {
         c.entries[2].contributor_id = nel;
         // Nel is in the manifest, and hash and signature are valid under Nel's key, so all that
         // is missing is the introduction by an earlier entry.
         c.reseal(2);
       },
       2,
       "entry #2 (" + e[2].entry_id + "): contributor_id " + nel +
           " was never legitimately introduced in this chain (not the bootstrap contributor, and "
           "not named by a prior verified key-rotation entry)"},
      {"rotation payload missing",
       [](Chain& c) {
         c.entries[1].event_type = EventType::KeyRotation;
         // Resealing here and in the next three cases keeps hash and signature valid, which leaves
         // the mismatch between type and payload as the one fault.
         c.reseal(1);
       },
       1,
       "entry #1 (" + e[1].entry_id +
           "): malformed key rotation: event_type is key_rotation but key_rotation payload is "
           "missing"},
      {"rotation payload on a checkpoint",
       [&](Chain& c) {
         c.entries[1].key_rotation = KeyRotation{nel};
         c.reseal(1);
       },
       1,
       "entry #1 (" + e[1].entry_id +
           "): malformed key rotation: key_rotation payload present on a non-key_rotation entry"},
      {"recovery payload missing",
       [](Chain& c) {
         c.entries[1].event_type = EventType::IdentityRecovery;
         c.reseal(1);
       },
       1,
       "entry #1 (" + e[1].entry_id +
           "): malformed identity recovery: event_type is identity_recovery but "
           "identity_recovery payload is missing"},
      {"recovery payload on a checkpoint",
       [&](Chain& c) {
         c.entries[1].identity_recovery = IdentityRecovery{{ada}};
         c.reseal(1);
       },
       1,
       "entry #1 (" + e[1].entry_id +
           "): malformed identity recovery: identity_recovery payload present on a "
           "non-identity_recovery entry"},
      {"unknown contributor", [](Chain& c) { c.contributors.erase(c.contributors.begin()); }, 0,
       "entry #0 (" + e[0].entry_id + "): contributor_id " + ada + " not found in manifest"},
      {"bad manifest key", [](Chain& c) { c.contributors[0].public_key = "AAAA"; }, 0,
       "entry #0 (" + e[0].entry_id + "): contributor " + ada +
           " has an invalid public key in manifest: " + bad_key_error},
      {"forged signature",
       [&](Chain& c) { c.entries[1].signature = p.nel.key.sign_base64(e[1].entry_hash); }, 1,
       "entry #1 (" + e[1].entry_id + "): signature does not verify: signature error"},
      {"short signature",
       [&](Chain& c) {
         auto sig = base64_decode(e[1].signature).value();
         // 63 bytes still encode to valid Base64, so the length check is what refuses them.
         sig.pop_back();
         c.entries[1].signature = base64_encode(sig);
       },
       1,
       "entry #1 (" + e[1].entry_id +
           "): signature does not verify: expected 64-byte "
           "signature, got 63"},
      {"signature not Base64", [](Chain& c) { c.entries[1].signature = "!!!!"; }, 1,
       "entry #1 (" + e[1].entry_id + "): signature does not verify: invalid base64 signature: " +
           base64_decode("!!!!").error()},
      {"rotation signed by the wrong key",
       [&](Chain& c) {
         c.entries[2].event_type = EventType::KeyRotation;
         c.entries[2].key_rotation = KeyRotation{nel};
         c.reseal(2);
         // Nel's key signs the hand-over that only Ada may sign.
         c.entries[2].signature = p.nel.key.sign_base64(c.entries[2].entry_hash);
       },
       2, "entry #2 (" + e[2].entry_id + "): signature does not verify: signature error"},
      {"new key used before its rotation",
       [&](Chain& c) {
         c.entries[1].contributor_id = nel;
         // The rotation that names Nel comes one entry later: a hand-over holds for the entries
         // after it and does not reach back.
         c.entries[2].event_type = EventType::KeyRotation;
         c.entries[2].key_rotation = KeyRotation{nel};
         c.reseal(1);
       },
       1,
       "entry #1 (" + e[1].entry_id + "): contributor_id " + nel +
           " was never legitimately introduced in this chain (not the bootstrap contributor, and "
           "not named by a prior verified key-rotation entry)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain = base;
    c.edit(chain);
    // The caller's thread alone, and a thread for every entry.
    const VerifyReport r = verify_chain(chain.contributors, chain.entries, VerifyPool{1, 16});
    EXPECT_EQ(verify_chain(chain.contributors, chain.entries, VerifyPool{8, 1}), r);
    ASSERT_TRUE(r.issue.has_value());
    EXPECT_EQ(fmt_chain_issue(*r.issue), c.message);
    EXPECT_EQ(r.issue->index, c.index);
    // The count equals the index of the finding, since all entries before it passed and nothing
    // after it is counted.
    EXPECT_EQ(r.verified_count, c.index);
    // The head is the last entry that verified, quoted from the base because the edits leave
    // earlier entries alone; at index 0 there is none.
    EXPECT_EQ(r.head_hash,
              c.index == 0 ? std::nullopt : std::optional<std::string>(e[c.index - 1].entry_hash));
  }
}

// A long chain with faults of both kinds at once: hashes and signatures are
// checked on many threads, everything else in order on one, and the finding
// is the one a walk from the first entry meets first, with the notes and
// recoveries reached until then.
TEST(VerifyChain, ManyThreadsFindWhatOneThreadFinds) {
  People p;
  Chain base;
  base.know(p.ada);
  base.know(p.nel);
  base.know(p.rui);
  constexpr size_t kEntries = 300;
  for (size_t i = 0; i < kEntries; ++i) {
    EventType type = EventType::ManualCheckpoint;
    if (i == 100) type = EventType::KeyRotation;
    if (i == 200) type = EventType::IdentityRecovery;
    // Ada signs 0 to 100, including the rotation at 100, Nel signs 101 to 199, and Rui signs from
    // the recovery at 200 on.
    LedgerEntry& e = base.add(i < 101 ? p.ada : i < 200 ? p.nel : p.rui, type);
    if (i == 100) e.key_rotation = KeyRotation{p.nel.contributor.contributor_id};
    if (i == 200) e.identity_recovery = IdentityRecovery{{p.nel.contributor.contributor_id}};
    e.timestamp_local =
        format_rfc3339(ZonedTime{Timestamp{1'770'000'000 + 60 * (std::int64_t)i, 0}, 3600});
  }
  base.entries[250].timestamp_local = base.entries[10].timestamp_local;  // a time note
  // Every entry was changed after add() had sealed it, so the whole chain is sealed anew. The base
  // must then verify, or a case could report something other than its own edit.
  base.reseal(0);
  ASSERT_FALSE(base.verify().issue.has_value());

  const TestIdentity mallory = make_identity("d0000000-0000-4000-8000-00000000000d", "Mallory");
  const auto forge = [&](size_t i) {
    // The index is copied, because the returned lambda outlives the parameter i; mallory is held
    // by reference and lives to the end of the test.
    return [&, i](Chain& c) {
      c.entries[i].signature = mallory.key.sign_base64(c.entries[i].entry_hash);
    };
  };
  // The stored hash stays as it was, so the next entry's parent link still holds and the fault is
  // confined to entry i.
  const auto edit_note = [](size_t i) { return [i](Chain& c) { c.entries[i].notes = "edited"; }; };
  const auto gap = [](size_t i) { return [i](Chain& c) { c.entries[i].causal_position = 7; }; };
  const auto drop_key = [&](Chain& c) { c.contributors.pop_back(); };  // Rui, from #200 on
  struct Case {
    const char* name;
    std::vector<std::function<void(Chain&)>> edits;
    std::uint64_t index;
    ChainIssue::Kind kind;
  };
  using K = ChainIssue::Kind;
  // The expected index is that of the earliest fault, whatever order the edits are listed in. With
  // a gap at 40 and a bad signature at 41, the signature result must be dropped even if a thread
  // has it ready first.
  const std::vector<Case> cases = {
      {"bad signature before a gap", {forge(150), gap(170)}, 150, K::SignatureMismatch},
      {"gap before bad signatures", {gap(40), forge(41), forge(100)}, 40, K::CausalPositionGap},
      {"two bad signatures", {forge(290), edit_note(120)}, 120, K::EntryHashMismatch},
      {"the first entry's signature", {forge(0), forge(299)}, 0, K::SignatureMismatch},
      {"the last entry's signature", {forge(299)}, 299, K::SignatureMismatch},
      {"bad signature after the recovery", {forge(260)}, 260, K::SignatureMismatch},
      {"key missing before a bad signature",
       {drop_key, forge(280)},
       200,
       K::ContributorNotInManifest},
      {"bad signature before the key is missing",
       {drop_key, forge(180)},
       180,
       K::SignatureMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain = base;
    for (const auto& edit : c.edits) edit(chain);
    // The report from the caller's thread alone is checked in detail and then serves as the
    // measure for the other pools.
    const VerifyReport one = verify_chain(chain.contributors, chain.entries, VerifyPool{1, 16});
    ASSERT_TRUE(one.issue.has_value());
    EXPECT_EQ(one.issue->index, c.index);
    EXPECT_EQ(one.issue->kind, c.kind);
    EXPECT_EQ(one.first_timestamp_regression,
              c.index >= 250 ? std::optional<std::uint64_t>(250) : std::nullopt);
    // A recovery is recorded once its entry has verified: with Rui's key missing the walk stops at
    // 200 itself, and the list stays empty.
    EXPECT_EQ(one.identity_recovery_indexes,
              c.index > 200 ? std::vector<std::uint64_t>{200} : std::vector<std::uint64_t>{});
    for (const VerifyPool pool : {VerifyPool{2, 16}, VerifyPool{8, 1}, VerifyPool{}}) {
      // Threads may finish in a different order from run to run, so each pool is tried several
      // times and must give the same whole report.
      for (int run = 0; run < 5; ++run)
        EXPECT_EQ(verify_chain(chain.contributors, chain.entries, pool), one);
    }
  }
}

TEST(VerifyChain, TimestampRegressionIsANoteNotAFinding) {
  People p;
  Chain c = good_chain(p);
  // An hour before entry 1. Resealing from here keeps the chain valid, so the time is the one
  // thing out of the ordinary.
  c.entries[2].timestamp_local = "2026-03-01T09:00:00+01:00";
  c.reseal(2);
  VerifyReport r = c.verify();
  EXPECT_FALSE(r.issue.has_value());
  EXPECT_EQ(r.first_timestamp_regression, std::optional<std::uint64_t>(2));
  // The note reached so far stays in a report that stops later.
  c.entries[3].notes = "edited";
  r = c.verify();
  ASSERT_TRUE(r.issue.has_value());
  EXPECT_EQ(r.issue->kind, ChainIssue::Kind::EntryHashMismatch);
  EXPECT_EQ(r.first_timestamp_regression, std::optional<std::uint64_t>(2));
}

}  // namespace
}  // namespace kestrove
