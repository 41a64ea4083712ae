/*
 * Runs the new-device, key-check and identity-recovery jobs against a TakeWorld, which holds a
 * session folder and a fake credential store that can be told to fail. A test builds a session,
 * breaks or removes keys as needed, runs a job to its end, then loads the project state again and
 * compares contributors, ledger entries and stored keys with what was there before. Rotation needs
 * a readable old key to sign its entry, while recovery is accepted once no recorded key is left. A
 * job that fails must leave manifest, ledger and keyring as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/key_store.h"
#include "core/keys.h"
#include "jobs/checkpoint_job.h"
#include "jobs/key_backup_job.h"
#include "jobs/key_restore_jobs.h"
#include "jobs/new_machine_jobs.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

JobResult rotate(const fs::path& folder, bool wipe,
                 std::optional<std::string> label = std::nullopt) {
  return run_job(run_new_device_job, NewMachineRequest{folder, std::move(label), wipe});
}

// The name becomes the display name of the new contributor. It need not match an earlier one: the
// success case below recovers Ada's session as Bea.
JobResult recover(const fs::path& folder, const std::string& name) {
  return run_job(run_recover_identity_job, RecoverIdentityRequest{folder, name});
}

// Derives the public half from a stored private key, so a comparison with the manifest shows that
// keyring and manifest hold one and the same pair. A key that won't parse is reported and gives an
// empty string, which lets the caller's comparison run on without reading a failed result.
std::string public_key_of(const std::string& private_key) {
  auto key = parse_signing_key(private_key);
  EXPECT_TRUE(key.ok());
  return key.ok() ? key->public_key_text() : std::string();
}

// The job runs to its end on this thread, so its answer is already in the channel and nothing has
// to wait. Only the yes or no is kept here; the test that also needs the error text reads the
// channel itself.
bool key_check(const WorkManifest& manifest) {
  auto [tx, rx] = KeyCheckChannel::make();
  run_key_check_job(std::move(tx), manifest);
  return rx.try_receive().value_or(KeyCheckAnswer{}).present;
}

TEST(NewDeviceJob, RecordsARotationSignedByTheOldKeyAndSignsOnWithTheNew) {
  // Both settings of `wipe` get a world of their own, so no key or entry from the first pass
  // reaches the second. The label is tied to the setting: the pass that keeps the old key sends
  // "Studio B", the wiping pass sends none.
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe);
    TakeWorld w;
    const fs::path song = w.session("song");
    // Kept as a copy from before the rotation, because its id is needed later to tell the old
    // signer from the new one.
    const Contributor old = w.load(song).manifest.contributors.at(0);
    const std::optional<std::string> label =
        wipe ? std::nullopt : std::optional<std::string>("Studio B");

    const JobResult r = rotate(song, wipe, label);
    const auto& outcome = success<JobResult::KeyRotated>(r);
    ASSERT_TRUE(outcome.ok());

    const ProjectState s = w.load(song);
    // A rotation appends to the contributors and replaces nobody: one identity before gives two
    // after, with the new one at index 1. The check stops the test before that index is read.
    ASSERT_EQ(s.manifest.contributors.size(), 2u);
    const Contributor& added = s.manifest.contributors[1];
    EXPECT_EQ(added.display_name, "Ada");
    EXPECT_EQ(added.device_label, label);
    EXPECT_FALSE(added.key_backed_up_at.has_value());
    ASSERT_TRUE(w.stored_key(added.contributor_id).has_value());
    EXPECT_EQ(added.public_key, public_key_of(*w.stored_key(added.contributor_id)));
    // The old private key goes only when wiping was asked for. Its contributor record stays either
    // way, since the rotation entry is still checked against it.
    EXPECT_EQ(w.stored_key(old.contributor_id).has_value(), !wipe);

    ASSERT_EQ(s.ledger.entries.size(), 1u);
    const LedgerEntry& e = s.ledger.entries[0];
    EXPECT_EQ(e.event_type, EventType::KeyRotation);
    // The old identity signs the entry and the new one is named inside it. That direction carries
    // the continuity: the holder of the old key vouches for the new one.
    EXPECT_EQ(e.contributor_id, old.contributor_id);
    ASSERT_TRUE(e.key_rotation.has_value());
    EXPECT_EQ(e.key_rotation->new_contributor_id, added.contributor_id);
    // A rotation shares the ledger with takes but describes no work, so the fields a take could
    // fill stay empty.
    EXPECT_FALSE(e.daw_context.has_value());
    EXPECT_TRUE(e.content_refs.empty());
    EXPECT_FALSE(e.notes.has_value());

    EXPECT_EQ(outcome.value().message, "Switched to a new signing device.");
    // Identities are shortened to 8 characters and the entry hash to 12. The closing clause about
    // the removed key belongs to the wiping pass alone.
    EXPECT_EQ(outcome.value().detail, "New signing identity " + added.contributor_id.substr(0, 8) +
                                          " authorized by the previous one, " +
                                          old.contributor_id.substr(0, 8) + " (entry " +
                                          e.entry_hash.substr(0, 12) + ")." +
                                          (wipe ? ", old key removed from OS secure storage" : ""));

    // The key check still finds a key: the new one. A take after the
    // rotation is signed by the new identity, and the chain verifies.
    EXPECT_TRUE(key_check(s.manifest));
    write_file(song / "Song.rpp", "after the move");
    CheckpointRequest take;
    take.folder = song;
    EXPECT_TRUE(success<JobResult::Checkpointed>(run_job(run_checkpoint_job, take)).ok());
    const ProjectState after = w.load(song);
    // The rotation is entry 0, so the take signed after it is entry 1 and must carry the new id.
    // In the pass without wiping the old key is still readable, which makes this the check that
    // the newer identity is preferred.
    EXPECT_EQ(after.ledger.entries.at(1).contributor_id, added.contributor_id);
    EXPECT_TRUE(w.verifies(song));
    // An empty log matters most in the wiping pass, where a failed deletion would show up only as
    // a warning.
    EXPECT_EQ(w.take_warnings(), "");
  }
}

TEST(NewDeviceJob, AnOldKeyThatWontGoIsOnlyAWarning) {
  TakeWorld w;
  const fs::path song = w.session("song");
  const Contributor old = w.load(song).manifest.contributors.at(0);
  // Only deletions fail, so the new key can still be stored and the rotation recorded. Wiping is
  // an extra on top of that and must not turn a finished rotation into an error.
  w.keys.inject_failure(FakeCredentialStore::Op::Delete,
                        CredentialError::platform_failure("keyring is read-only"));
  const JobResult r = rotate(song, true);
  const auto& outcome = success<JobResult::KeyRotated>(r);
  ASSERT_TRUE(outcome.ok());
  // The detail ends right after the entry hash, without the clause about the removed key, so the
  // user isn't told of a removal that didn't happen.
  EXPECT_TRUE(outcome.value().detail.ends_with(")."));
  // The keyring's own words come twice at the end, once within the description of the platform
  // failure and once more as its cause. The full contributor id is given, unlike the 8 characters
  // in the job's detail, so the entry can be found by hand.
  EXPECT_EQ(w.take_warnings(),
            "WARNING: failed to delete the old key for contributor Ada (" + old.contributor_id +
                ") from OS secure storage: failed to delete private key from OS secure storage: "
                "Platform failure: keyring is read-only: keyring is read-only (you may need to "
                "remove it manually)\n");
  EXPECT_TRUE(w.stored_key(old.contributor_id).has_value());
  EXPECT_TRUE(w.verifies(song));
}

TEST(NewDeviceJob, FailuresChangeNoHistory) {
  TakeWorld w;
  const fs::path song = w.session("song");
  const ProjectState before = w.load(song);
  const std::string old_id = before.manifest.contributors.at(0).contributor_id;

  // The first failure strikes while the new key is being stored. The new identity must not be
  // recorded in that case, or the manifest would name a signer whose private key exists nowhere.
  w.keys.inject_failure(FakeCredentialStore::Op::Write,
                        CredentialError::platform_failure("keyring is read-only"));
  EXPECT_EQ(error_text(rotate(song, false)),
            "failed to store new private key in OS secure storage: failed to store private key in "
            "OS secure storage: Platform failure: keyring is read-only: keyring is read-only");
  // Writing works again from here, so the second refusal can only come from the missing old key.
  w.keys.inject_failure(FakeCredentialStore::Op::Write, std::nullopt);

  ASSERT_TRUE(delete_private_key(old_id).ok());
  EXPECT_EQ(error_text(rotate(song, false)), no_signing_key_message(1));

  const ProjectState after = w.load(song);
  EXPECT_EQ(after.manifest, before.manifest);
  EXPECT_TRUE(after.ledger.entries.empty());
  // The session began with one key, that key was deleted above, and neither failed rotation may
  // add one: 1 - 1 + 0 = 0. A new key left behind by a failed attempt would show here.
  EXPECT_EQ(w.keys.size(), 0u);
}

TEST(RecoverIdentityJob, RecordsAnOpenBreakNamingEveryEarlierIdentity) {
  TakeWorld w;
  const fs::path song = w.session("song");
  // Three identities, every key then lost.
  ASSERT_TRUE(success<JobResult::KeyRotated>(rotate(song, true)).ok());
  // Each wiping rotation removes the key of the identity before it. After two of them three
  // identities are recorded and only the newest still has a key, so one deletion below loses the
  // last.
  ASSERT_TRUE(success<JobResult::KeyRotated>(rotate(song, true)).ok());
  std::vector<std::string> earlier;
  for (const Contributor& c : w.load(song).manifest.contributors) {
    earlier.push_back(c.contributor_id);
  }
  ASSERT_EQ(earlier.size(), 3u);
  ASSERT_TRUE(delete_private_key(earlier[2]).ok());
  // Recovery is refused while a recorded key can be read, so this guards the set-up: without it a
  // leftover key would make the job fail for another reason.
  ASSERT_FALSE(key_check(w.load(song).manifest));

  const JobResult r = recover(song, "Bea");
  const auto& outcome = success<JobResult::IdentityRecovered>(r);
  ASSERT_TRUE(outcome.ok());

  const ProjectState s = w.load(song);
  ASSERT_EQ(s.manifest.contributors.size(), 4u);
  const Contributor& added = s.manifest.contributors[3];
  EXPECT_EQ(added.display_name, "Bea");
  EXPECT_FALSE(added.device_label.has_value());
  EXPECT_EQ(added.public_key, public_key_of(w.stored_key(added.contributor_id).value()));

  // Two rotations and the recovery make three entries, which puts the recovery at index 2.
  ASSERT_EQ(s.ledger.entries.size(), 3u);
  const LedgerEntry& e = s.ledger.entries[2];
  EXPECT_EQ(e.event_type, EventType::IdentityRecovery);
  // The new identity signs this entry itself, the reverse of a rotation. No earlier key is left to
  // vouch for it, and that is why the break has to be stated openly.
  EXPECT_EQ(e.contributor_id, added.contributor_id);
  ASSERT_TRUE(e.identity_recovery.has_value());
  // Every earlier identity is listed, oldest first, including those whose keys were wiped by a
  // regular rotation and not just the latest one.
  EXPECT_EQ(e.identity_recovery->unrecoverable_contributor_ids, earlier);
  EXPECT_EQ(e.notes, "Identity recovery: no cryptographic continuity with prior contributor(s) " +
                         earlier[0] + ", " + earlier[1] + ", " + earlier[2] +
                         " \u2014 their signing key(s) were unavailable on this device (lost, "
                         "wiped, or a different machine/user account). All prior entries remain "
                         "independently verifiable against their original keys; nothing before "
                         "this entry was altered.");
  EXPECT_EQ(outcome.value().message,
            "Recovered access with a new identity. This does NOT prove it's a continuation of the "
            "same history \u2014 that gap is recorded openly, not hidden.");
  EXPECT_EQ(outcome.value().detail, "New signing identity " + added.contributor_id.substr(0, 8) +
                                        " (entry " + e.entry_hash.substr(0, 12) +
                                        "), with no cryptographic link to the previous one.");

  // A recovery does not make the chain invalid. The report lists its position, 2, apart from
  // `issue`, so a reader can show the gap without calling the history broken.
  const VerifyReport report = verify_chain(s.manifest.contributors, s.ledger.entries);
  EXPECT_FALSE(report.issue.has_value());
  EXPECT_EQ(report.identity_recovery_indexes, (std::vector<std::uint64_t>{2}));
  EXPECT_TRUE(key_check(s.manifest));
}

TEST(RecoverIdentityJob, RefusedWhileAnyRecordedKeyCanBeRead) {
  TakeWorld w;
  const fs::path song = w.session("song");
  ASSERT_TRUE(success<JobResult::KeyRotated>(rotate(song, false)).ok());
  const ProjectState before = w.load(song);
  // The newest key is gone; the older one still works.
  const Contributor& first = before.manifest.contributors.at(0);
  // With the newest key deleted, a job that looked only at the latest contributor would allow the
  // recovery. The older key can still sign, so the refusal must come from looking at all of them.
  ASSERT_TRUE(delete_private_key(before.manifest.contributors.at(1).contributor_id).ok());
  const size_t keys_before = w.keys.size();

  EXPECT_EQ(error_text(recover(song, "Bea")),
            "a signing key is already available for this project (contributor Ada, " +
                first.contributor_id +
                ") \u2014 \u201cI lost my key\u201d is only for when every recorded "
                "contributor's key is truly unrecoverable. Use New machine instead, which can "
                "prove continuity with the working key.");
  const ProjectState after = w.load(song);
  EXPECT_EQ(after.manifest, before.manifest);
  EXPECT_EQ(after.ledger.entries.size(), before.ledger.entries.size());
  EXPECT_EQ(w.keys.size(), keys_before);
}

// A keyring that gives any answer but "no such key" may still hold the key: a
// locked keyring whose unlock prompt was dismissed, an unreachable Secret
// Service, an entry whose secret is not text. Starting a new key then would
// record a permanent break for nothing, so the job fails with that answer and
// writes nothing; the jobs that need the key report the same failure rather
// than "no signing key".
TEST(RecoverIdentityJob, AKeyringThatCantBeReadIsNotAMissingKey) {
  // The lambdas below capture this by reference, which holds because the cases are run before the
  // function returns.
  const std::string locked = "the unlock prompt was dismissed";
  const std::string load_context(kLoadContext);
  struct Case {
    const char* what;
    // Breaks the keyring for a session of two identities (`ids`, oldest first).
    std::function<void(TakeWorld&, const std::vector<std::string>& ids)> breaks;
    // The whole text expected from recovery, key check, rotation and key export alike.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"every read refused",
       [&](TakeWorld& w, const std::vector<std::string>&) {
         // No identity is named, so the failure applies to every read.
         w.keys.inject_failure(FakeCredentialStore::Op::Read,
                               CredentialError::no_storage_access(locked));
       },
       load_context + ": Couldn't access platform storage: " + locked + ": " + locked},
      {"the newest identity's read fails, the older one has no key",
       [](TakeWorld& w, const std::vector<std::string>& ids) {
         // The older identity now gives a plain "no such key" while the newer one gives an error.
         // The error has to win: taking the first answer for all of them would start a recovery
         // although a key may still exist.
         ASSERT_TRUE(delete_private_key(ids[0]).ok());
         w.keys.inject_failure(FakeCredentialStore::Op::Read,
                               CredentialError::platform_failure("D-Bus timed out"), ids[1]);
       },
       load_context + ": Platform failure: D-Bus timed out: D-Bus timed out"},
      {"the newest identity's entry holds no text",
       [](TakeWorld& w, const std::vector<std::string>& ids) {
         ASSERT_TRUE(delete_private_key(ids[0]).ok());
         // Stored as raw bytes, since neither 0xFF nor 0xFE can occur in UTF-8 text. The entry
         // exists and can be fetched, but its content can't be read as a key.
         w.keys.put_raw(kCredentialService, ids[1], "\xFF\xFE");
       },
       load_context + ": Password data is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TakeWorld w;
    const fs::path song = w.session("song");
    ASSERT_TRUE(success<JobResult::KeyRotated>(rotate(song, false)).ok());
    const ProjectState before = w.load(song);
    std::vector<std::string> ids;
    for (const Contributor& co : before.manifest.contributors) ids.push_back(co.contributor_id);
    c.breaks(w, ids);
    // Counted after the keyring was broken, because that step itself deletes or plants entries.
    const int writes = w.keys.calls(FakeCredentialStore::Op::Write);
    const size_t stored = w.keys.size();

    EXPECT_EQ(error_text(recover(song, "Bea")), c.error);
    const ProjectState after = w.load(song);
    EXPECT_EQ(after.manifest, before.manifest);
    EXPECT_EQ(after.ledger.entries.size(), before.ledger.entries.size());
    // The number of write calls catches a key that was stored and then taken back, which the
    // number of stored keys alone would miss.
    EXPECT_EQ(w.keys.calls(FakeCredentialStore::Op::Write), writes);
    EXPECT_EQ(w.keys.size(), stored);

    // The key check calls it unknown, with the same text; the jobs that need
    // the key fail with it too.
    auto [tx, rx] = KeyCheckChannel::make();
    run_key_check_job(std::move(tx), before.manifest);
    EXPECT_EQ(rx.try_receive(), (KeyCheckAnswer{false, c.error}));
    EXPECT_EQ(error_text(rotate(song, false)), c.error);
    EXPECT_EQ(error_text(run_job(run_export_key_backup_job,
                                 KeyFileRequest{song, w.dir() / "backup.json",
                                                SecretBuffer(std::string_view("a passphrase!"))})),
              c.error);
    // Neither the refused rotation nor the refused export may have touched the manifest.
    EXPECT_EQ(w.load(song).manifest, before.manifest);
  }
}

}  // namespace
}  // namespace kestrove::gui::jobtest
