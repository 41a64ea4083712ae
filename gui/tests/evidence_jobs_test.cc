/*
 * Runs the evidence pack job on sessions built for each test and checks both the folder it writes
 * and what the session remembers of it. The pack tests sign one take through the checkpoint job,
 * hand its entry_id to the build, and then load the session again to compare its config. Where a
 * build must fail, they check the exact message and that no build time was recorded. The last test
 * needs no session: it checks how a take's id becomes the file name of a certificate preview.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/key_store.h"
#include "core/keys.h"
#include "core/time.h"
#include "jobs/checkpoint_job.h"
#include "jobs/evidence_jobs.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

// A session with copies and one take of a project file and an audio file;
// returns the take's entry_id.
std::string signed_take(TakeWorld& w, const fs::path& song) {
  write_file(song / "Song.rpp", "<REAPER_PROJECT>");
  write_file(song / "mix.wav", "RIFF audio");
  // Dates both files a minute back, so the checkpoint job does not see them as modified just now.
  for (const char* name : {"Song.rpp", "mix.wav"}) {
    fs::last_write_time(song / name, fs::last_write_time(song / name) - std::chrono::minutes(1));
  }
  CheckpointRequest r;
  r.folder = song;
  // Only the audio is listed; the job finds Song.rpp in the folder by itself.
  r.extra_files = {song / "mix.wav"};
  EXPECT_TRUE(success<JobResult::Checkpointed>(run_job(run_checkpoint_job, r)).ok());
  // EXPECT above does not stop a failed run, so at(0) is what ends it: on an empty ledger it
  // throws instead of reading past the end.
  return w.load(song).ledger.entries.at(0).entry_id;
}

// Turns on all three of the job's switches, so a file absent from a pack was not left out by
// choice.
JobResult build(const fs::path& song, const std::string& take, const fs::path& out) {
  return run_job(run_build_pack_job, song, take, out, true, true, true);
}

TEST(BuildPackJob, BuildsThePackAndRecordsOneUtcBuildTime) {
  TakeWorld w;
  const fs::path song = w.session("song", true, "Night Drive");
  const std::string take = signed_take(w, song);
  // Taken after signing, so any later difference comes from the build.
  const ProjectConfig before = w.load(song).config;

  const JobResult r = build(song, take, w.dir() / "packs");
  const auto& built = success<JobResult::EvidencePackBuilt>(r);
  ASSERT_TRUE(built.ok());
  const fs::path pack = built.value();
  EXPECT_EQ(pack.parent_path(), w.dir() / "packs");
  // The session's name in lower case with a hyphen for the space; what follows the underscore is
  // left open.
  EXPECT_TRUE(pack.filename().string().starts_with("night-drive_"));
  for (const char* name :
       {"Song.rpp", "mix.wav", "ledger.json", "certificate.pdf", "verify.txt", "signature.json"}) {
    EXPECT_TRUE(fs::is_regular_file(pack / name)) << name;
  }
  EXPECT_EQ(read_file_text(pack / "mix.wav"), "RIFF audio");

  const ProjectConfig after = w.load(song).config;
  ASSERT_EQ(after.evidence_pack_builds.size(), 1u);
  const std::string& at = after.evidence_pack_builds[0];
  EXPECT_TRUE(at.ends_with("+00:00")) << at;
  const auto parsed = parse_rfc3339(at);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_LT(std::abs(parsed->instant.seconds - now_timestamp().seconds), 60);
  // With the build times cleared from a copy, equality shows that the build changed no other
  // config field.
  ProjectConfig rest = after;
  rest.evidence_pack_builds.clear();
  EXPECT_EQ(rest, before);

  // The same take into the same folder: refused, and no second build time.
  EXPECT_EQ(error_text(build(song, take, w.dir() / "packs")),
            pack.string() +
                " already exists. Remove or rename it, or build the pack again once it's out of "
                "the way.");
  EXPECT_EQ(w.load(song).config.evidence_pack_builds.size(), 1u);
}

TEST(BuildPackJob, FailsBeforeCreatingAnythingWithoutAKeyOrTake) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  const std::string take = signed_take(w, song);
  EXPECT_EQ(error_text(build(song, "no-such-take", w.dir() / "out1")),
            "checkpoint not found in this project's history");
  // Removed only after the take is signed: the take is valid, and the missing key alone stops this
  // build.
  ASSERT_TRUE(delete_private_key(w.load(song).manifest.contributors.at(0).contributor_id).ok());
  EXPECT_EQ(error_text(build(song, take, w.dir() / "out2")), no_signing_key_message(1));
  EXPECT_FALSE(fs::exists(w.dir() / "out2"));
  EXPECT_TRUE(w.load(song).config.evidence_pack_builds.empty());
}

// A stored copy changed after its take was signed is left out of the pack
// and named on the status line's detail and as a warning; the pack checks
// out as built.
TEST(BuildPackJob, ACopyDamagedInTheStoreIsLeftOutAndNamed) {
  TakeWorld w;
  const fs::path song = w.session("song", true, "Night Drive");
  const std::string take = signed_take(w, song);
  const ProjectState state = w.load(song);
  const ContentReference& wav = state.ledger.entries.at(0).content_refs.at(1);
  ASSERT_EQ(wav.storage.local_path, "mix.wav");
  // The stored copy's file name is its hash, so the name still claims the old content. Both texts
  // are 10 bytes and differ in the last letter, which a length check would miss.
  write_file(state.paths.objects_dir / wav.sha256_hash, "RIFF audiO");  // same size

  const JobResult r = build(song, take, w.dir() / "packs");
  // Read without the success helper because the detail sits beside the result, not inside it.
  const auto* built = r.get_if<JobResult::EvidencePackBuilt>();
  ASSERT_NE(built, nullptr);
  ASSERT_TRUE(built->result.ok()) << error_text(r);
  const fs::path pack = built->result.value();
  EXPECT_FALSE(fs::exists(pack / "mix.wav"));
  EXPECT_TRUE(fs::exists(pack / "Song.rpp"));
  const std::string why =
      "mix.wav was left out: its saved copy no longer matches the fingerprint its take signed";
  EXPECT_EQ(built->detail, std::optional<std::string>(why));
  // Compared whole, so a second warning would fail here too.
  EXPECT_EQ(w.take_warnings(), "WARNING: evidence pack " + pack.string() + ": " + why + "\n");
}

// A key in the keyring that is not the one the manifest lists (replaced by
// hand, say) would sign a pack that fails its own check: nothing is built.
TEST(BuildPackJob, AKeyringKeyThatIsNotTheListedKeyBuildsNothing) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  const std::string take = signed_take(w, song);
  const std::string id = w.load(song).manifest.contributors.at(0).contributor_id;
  auto other = generate_keypair();
  ASSERT_TRUE(other.ok());
  // Stored under the same contributor id, so a key is found and only comparing it with the
  // manifest's public key shows the mismatch.
  ASSERT_TRUE(store_private_key(id, other.value().private_key.view()).ok());
  EXPECT_EQ(error_text(build(song, take, w.dir() / "out")),
            "the signing key in the keyring for contributor " + id +
                " is not the public key this session lists for it, so the pack's own signature "
                "would not verify; no pack was built");
  EXPECT_FALSE(fs::exists(w.dir() / "out"));
  EXPECT_TRUE(w.load(song).config.evidence_pack_builds.empty());
}

TEST(CertificatePreviewName, IdsOfThisSystemNameTheFileOtherTextNever) {
  EXPECT_EQ(certificate_preview_name("0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f"),
            "evidence-certificate-preview-0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f.pdf");
  // The last two are near misses: one ends in g, which is no hex digit, and the other has an
  // underscore for its first hyphen.
  for (const char* odd : {"../../etc/x", "a/b", "", "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8g",
                          "0b1c2d3e_4f50-4617-8829-3a4b5c6d7e8f"}) {
    const std::string name = certificate_preview_name(odd);
    // The id is replaced by 64 characters whatever its length, so even the empty one gives 33 + 64
    // = 97.
    EXPECT_EQ(name.size(), std::string("evidence-certificate-preview-.pdf").size() + 64) << odd;
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(certificate_preview_name(odd), name);  // one fixed file per take
  }
}

}  // namespace
}  // namespace kestrove::gui::jobtest
