/*
 * Gives a session a new signing identity in two ways. A rotation needs the old key and signs the
 * entry naming the new identity with it; a recovery runs only when no key is found and signs its
 * entry with the new key itself. Both load and repair the session first, store the new private
 * key, add the contributor to the loaded manifest and then append one ledger entry. Any failure up
 * to that append ends the job with an error.
 */
#include "jobs/new_machine_jobs.h"

#include <sstream>
#include <utility>

#include "core/entry_builder.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/ledger.h"
#include "core/project_state.h"
#include "core/time.h"
#include "core/uuid.h"

namespace kestrove::gui {
namespace {

// Loads the session and cuts an unfinished last ledger line, passing the
// repair's warning on.
Result<ProjectState, ContextError> load_and_repair(const std::filesystem::path& folder) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(folder));
  std::ostringstream warnings;
  auto repaired = repair_ledger_tail(state, warnings);
  // Forwarded ahead of the check below, so the text is not lost when the repair fails.
  forward_warnings(warnings.str());
  if (!repaired.ok()) return fail(std::move(repaired).error());
  return state;
}

// A new identity: its id, its key pair, the key stored in the credential
// store under that id. The private key text is wiped by its owner.
struct NewIdentity {
  std::string contributor_id;
  GeneratedKeyPair pair;
};

Result<NewIdentity, ContextError> create_identity() {
  auto pair = generate_keypair();
  if (!pair.ok()) {
    return fail(
        ContextError(std::move(pair).error()).context("failed to read the system's random source"));
  }
  // Both random draws come before the credential store is written, so a failure in either one
  // leaves no key stored.
  auto id = new_uuid_v4();
  if (!id.ok()) {
    return fail(
        ContextError(std::move(id).error()).context("failed to read the system's random source"));
  }
  NewIdentity out{std::move(id).value(), std::move(pair).value()};
  // Storing comes before the callers append their entry: when the store refuses the key, the job
  // ends without a ledger entry naming an identity whose key was never kept. The id and key are
  // read from `out`, as the locals were moved into it.
  if (auto stored = store_private_key(out.contributor_id, out.pair.private_key.view());
      !stored.ok()) {
    return fail(
        std::move(stored).error().context("failed to store new private key in OS secure storage"));
  }
  return out;
}

Result<JobMessage, ContextError> rotate_key(const NewMachineRequest& request) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_and_repair(request.folder));
  KS_ASSIGN_OR_RETURN(SigningIdentity old, find_signing_key(state.manifest.contributors));
  auto parsed = parse_signing_key(old.private_key.view());
  // Wiped before the parse is checked, so the text is gone on the failure path too and is not held
  // during the steps that follow. From here on only the parsed `old_key` signs.
  wipe_secret(old.private_key);
  if (!parsed.ok()) return fail(ContextError(std::move(parsed).error()));
  const SigningKey old_key = std::move(parsed).value();

  KS_ASSIGN_OR_RETURN(NewIdentity fresh, create_identity());
  wipe_secret(fresh.pair.private_key);  // stored; not needed here again

  Contributor added;
  added.contributor_id = fresh.contributor_id;
  // The name carries over from the old identity; only the id, key, creation time and device label
  // are new.
  added.display_name = old.contributor.display_name;
  added.public_key = fresh.pair.public_key;
  added.key_created_at = now_local_rfc3339();
  added.device_label = request.device_label;
  state.manifest.contributors.push_back(std::move(added));

  EntryDraft draft;
  draft.event_type = EventType::KeyRotation;
  draft.key_rotation = KeyRotation{fresh.contributor_id};
  // Signed by the old key under the old contributor's id, with the new id as the entry's content.
  // That is what lets the new identity count as authorized by the previous one.
  KS_ASSIGN_OR_RETURN(LedgerEntry entry,
                      append_entry(state.paths, state.manifest, old.contributor.contributor_id,
                                   old_key, std::move(draft)));

  bool removed = false;
  // Deletion waits until the rotation entry is appended, because that entry needs the old key: an
  // earlier failure returns before this point and leaves the old key stored. A failed deletion is
  // only a warning, since the rotation already stands and the job still succeeds.
  if (request.wipe_old_key) {
    auto deleted = delete_private_key(old.contributor.contributor_id);
    if (deleted.ok()) {
      removed = true;
    } else {
      print_warning("failed to delete the old key for contributor " + old.contributor.display_name +
                    " (" + old.contributor.contributor_id + ") from OS secure storage: " +
                    error_full_form(deleted.error()) + " (you may need to remove it manually)");
    }
  }

  JobMessage message;
  message.message = "Switched to a new signing device.";
  // Ids are shortened to their first 8 characters and the entry hash to 12; a shorter string would
  // be shown whole.
  message.detail = "New signing identity " + fresh.contributor_id.substr(0, 8) +
                   " authorized by the previous one, " +
                   old.contributor.contributor_id.substr(0, 8) + " (entry " +
                   entry.entry_hash.substr(0, 12) + ").";
  if (removed) message.detail += ", old key removed from OS secure storage";
  return message;
}

Result<JobMessage, ContextError> recover_identity(const RecoverIdentityRequest& request) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_and_repair(request.folder));
  {
    // Only a keyring that answered "no such key" for every recorded identity
    // shows the key is gone: any other failure fails the job, since the key
    // may still be there. The found key text is zeroed as `found` goes out
    // of scope.
    KS_ASSIGN_OR_RETURN(std::optional<SigningIdentity> found,
                        look_up_signing_key(state.manifest.contributors));
    // The refusal comes before a new identity is made, so no key is stored and no entry appended,
    // though the ledger's tail may already have been repaired.
    if (found) {
      return fail(ContextError::message(
          "a signing key is already available for this project (contributor " +
          found->contributor.display_name + ", " + found->contributor.contributor_id +
          ") \u2014 \u201cI lost my key\u201d is only for when every recorded contributor's key is "
          "truly unrecoverable. Use New machine instead, which can prove continuity with the "
          "working key."));
    }
  }

  // Collected before the new contributor is added, so that the new id is not listed among the
  // identities it replaces.
  std::vector<std::string> previous;
  for (const Contributor& c : state.manifest.contributors) previous.push_back(c.contributor_id);

  KS_ASSIGN_OR_RETURN(NewIdentity fresh, create_identity());
  Contributor added;
  added.contributor_id = fresh.contributor_id;
  added.display_name = request.display_name;
  added.public_key = fresh.pair.public_key;
  added.key_created_at = now_local_rfc3339();
  state.manifest.contributors.push_back(std::move(added));

  // Unlike in a rotation, the new private key is still needed here: no earlier key is at hand, so
  // the recovery entry is signed with it. Its text is wiped once parsed, whether or not parsing
  // succeeded.
  auto parsed = parse_signing_key(fresh.pair.private_key.view());
  wipe_secret(fresh.pair.private_key);
  if (!parsed.ok()) return fail(ContextError(std::move(parsed).error()));
  const SigningKey new_key = std::move(parsed).value();

  // Two earlier ids "a" and "b" give "a, b". The text is built before `previous` is moved into the
  // draft, which leaves that list unusable.
  std::string joined;
  for (const std::string& id : previous) {
    if (!joined.empty()) joined += ", ";
    joined += id;
  }
  EntryDraft draft;
  draft.event_type = EventType::IdentityRecovery;
  draft.notes = "Identity recovery: no cryptographic continuity with prior contributor(s) " +
                joined +
                " \u2014 their signing key(s) were unavailable on this device (lost, wiped, or a "
                "different machine/user account). All prior entries remain independently "
                "verifiable against their original keys; nothing before this entry was altered.";
  draft.identity_recovery = IdentityRecovery{std::move(previous)};
  // The new identity vouches for itself here, so the entry proves no link to the earlier ones; the
  // notes and the message shown to the user both say so.
  KS_ASSIGN_OR_RETURN(
      LedgerEntry entry,
      append_entry(state.paths, state.manifest, fresh.contributor_id, new_key, std::move(draft)));

  JobMessage message;
  message.message =
      "Recovered access with a new identity. This does NOT prove it's a continuation of the same "
      "history \u2014 that gap is recorded openly, not hidden.";
  message.detail = "New signing identity " + fresh.contributor_id.substr(0, 8) + " (entry " +
                   entry.entry_hash.substr(0, 12) +
                   "), with no cryptographic link to the previous one.";
  return message;
}

}  // namespace

void run_new_device_job(JobSender sender, NewMachineRequest request) {
  auto rotated = rotate_key(request);
  // The early return keeps this to one result per run, and the error goes out in the same variant
  // as a success would.
  if (!rotated.ok()) {
    sender.send(JobResult::KeyRotated{fail(std::move(rotated).error())});
    return;
  }
  sender.send(JobResult::KeyRotated{std::move(rotated).value()});
}

void run_recover_identity_job(JobSender sender, RecoverIdentityRequest request) {
  auto recovered = recover_identity(request);
  if (!recovered.ok()) {
    sender.send(JobResult::IdentityRecovered{fail(std::move(recovered).error())});
    return;
  }
  sender.send(JobResult::IdentityRecovered{std::move(recovered).value()});
}

}  // namespace kestrove::gui
