// The evidence pack dialog under the headless toolkit, on real sessions and
// with its real jobs: the take chooser, the two columns for takes with and
// without saved copies, the switches and the file count, the summary kept
// per state and take, busy states, and building and previewing.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "core/file_classify.h"
#include "dialog_harness.h"
#include "dialogs/evidence_pack.h"
#include "jobs/checkpoint_job.h"
#include "jobs/session_list_jobs.h"

namespace kestrove::gui {
namespace {

using testing::DialogHarness;
namespace fs = std::filesystem;

void draw(App& app, const std::string& folder) { draw_evidence_pack_dialog(app, folder); }

// The text of a PDF as pdftotext reads it, in drawing order.
std::string pdf_text(const fs::path& pdf) {
  const std::string command = "pdftotext -raw '" + pdf.string() + "' - 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A stand-in for xdg-open, first on PATH while it lives, that notes the file
// it was given.
struct StandInViewer {
  explicit StandInViewer(const fs::path& dir) : noted(dir / "opened.txt") {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    jobtest::write_file(bin / "xdg-open",
                        "#!/bin/sh\nprintf '%s' \"$1\" > '" + noted.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }
  ~StandInViewer() { restore_path(); }
  StandInViewer(const StandInViewer&) = delete;
  StandInViewer& operator=(const StandInViewer&) = delete;
  void restore_path() { ::setenv("PATH", old_path.c_str(), 1); }

  const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  const fs::path noted;
};

class EvidencePackDialogTest : public ::testing::Test {
 protected:
  EvidencePackDialogTest() : h(draw) {
    song = world.session("song", true);
    fs::create_directories(song / "Bounces");
  }

  // Signs a take of Song.rpp (and the audio file, when given) with these
  // bytes.
  void sign(const std::string& project, std::optional<std::string> audio,
            std::optional<std::string> note, std::optional<bool> keep_copies = std::nullopt) {
    write(song / "Song.rpp", project);
    CheckpointRequest r;
    r.folder = song;
    r.note = std::move(note);
    r.keep_copies = keep_copies;
    if (audio) {
      write(song / "Bounces" / "Mix.wav", *audio);
      r.extra_files.push_back(song / "Bounces" / "Mix.wav");
    }
    ASSERT_TRUE(
        jobtest::success<JobResult::Checkpointed>(jobtest::run_job(run_checkpoint_job, r)).ok());
  }
  static void write(const fs::path& p, const std::string& bytes) {
    jobtest::write_file(p, bytes);
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(1));
  }

  // Opens the dialog and draws until the chosen take's summary is in.
  void open() {
    open_evidence_pack_dialog(h.app);
    h.frames(3);
    settle();
  }
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    h.frame();
    while (h.app.evidence_pack.cache.summary_pending &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      h.frame();
    }
    ASSERT_FALSE(h.app.evidence_pack.cache.summary_pending) << "no summary within 30 s";
    h.frames(2);
  }
  // Scrolls the contents column to its end.
  void scroll_contents_down() {
    const ItemRecord* heading = h.text("WHAT GOES IN THE FOLDER");
    ASSERT_NE(heading, nullptr);
    h.ui.mouse_to(heading->min.x + 10, heading->min.y);
    ImGui::GetIO().MouseWheel = -20;
    h.frame();
    h.frames(2);
  }
  std::vector<const ItemRecord*> rows() const {
    std::vector<const ItemRecord*> out;
    for (const ItemRecord& r : h.ui.log.items) {
      if (r.id == "take-row") out.push_back(&r);
    }
    return out;
  }
  const std::vector<LedgerEntry>& entries() {
    return std::get<ProjectState>(h.app.session_state).ledger.entries;
  }
  // Two takes signed, the dialog open on the older one, without verify.txt:
  // choices a failure must leave as they are.
  void choose_the_older_of_two_takes_without_verify_txt() {
    sign("<one>", std::string(100, 'a'), std::nullopt);
    sign("<two>", std::string(100, 'b'), std::nullopt);
    h.load(song);
    open();
    h.click_at(ImVec2((rows()[1]->min.x + rows()[1]->max.x) / 2, rows()[1]->min.y + 10));
    settle();
    h.app.evidence_pack.pack_include_verify_txt = false;
    ASSERT_EQ(h.app.evidence_pack.selected_checkpoint, entries()[0].entry_id);
  }

  jobtest::TakeWorld world;
  DialogHarness h;
  fs::path song;
};

TEST_F(EvidencePackDialogTest, ATakeWithItsSavedCopies) {
  sign("<PROJECT one>", std::string(2048, 'w'), "first pass");
  h.load(song);
  open();
  const PackSummary s = *h.app.evidence_pack.cache.summary;
  EXPECT_TRUE(h.shows("EVIDENCE PACK"));
  EXPECT_EQ(h.text("EVIDENCE PACK")->color, h.app.palette.accent);
  EXPECT_TRUE(h.shows("Prove what existed, and when"));
  EXPECT_TRUE(
      h.shows("Pick the moment in the history you want to stand behind. Quillcast "
              "assembles a folder anyone \u2014 a label, a lawyer, a distributor \u2014 "
              "can check without this app."));
  EXPECT_TRUE(h.shows("CHOOSE A TAKE"));
  // One take: its row is chosen.
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0]->kind, "take-row-chosen");
  EXPECT_TRUE(h.shows("Take 1"));
  EXPECT_TRUE(h.shows("\u201cfirst pass\u201d"));

  // The contents column.
  EXPECT_TRUE(h.shows(s.take_label));
  EXPECT_EQ(h.text(s.take_label)->font_size, 17);
  EXPECT_TRUE(h.shows(s.timestamp_local));
  EXPECT_TRUE(h.shows("FILES AT THAT MOMENT"));
  EXPECT_TRUE(h.shows(fmt::format("2 files \u00b7 {}", format_byte_size(2048 + 13))));
  EXPECT_TRUE(h.shows("CHAIN UP TO HERE"));
  EXPECT_TRUE(h.shows("verified, no gaps"));
  EXPECT_TRUE(h.shows("CREDITED TO"));
  EXPECT_TRUE(h.shows("1 signer"));
  EXPECT_TRUE(h.shows("WHAT GOES IN THE FOLDER"));
  for (const char* always : {"certificate.pdf", "ledger.json"}) {
    EXPECT_TRUE(h.shows(always));
    EXPECT_EQ(h.find(always)->kind, "checkbox-on");
    EXPECT_FALSE(h.find(always)->enabled);
  }
  EXPECT_TRUE(h.shows("2 pages"));  // as the certificate has
  EXPECT_TRUE(h.shows("signed history"));
  EXPECT_TRUE(h.shows("ALWAYS INCLUDED"));
  EXPECT_EQ(h.text("ALWAYS INCLUDED")->color, h.app.palette.warn);
  EXPECT_TRUE(h.shows("Song.rpp"));
  EXPECT_EQ(h.text("Song.rpp")->color, h.app.palette.ink);
  EXPECT_TRUE(h.shows("13 B"));
  EXPECT_TRUE(h.shows("The project file exactly as it stood at this take."));
  EXPECT_TRUE(h.shows(s.project_file->sha256));
  EXPECT_TRUE(h.shows("Mix.wav"));
  EXPECT_TRUE(h.shows("2.0 KB"));
  EXPECT_TRUE(
      h.shows("The audio that was signed alongside it. Leave it out if you only want to "
              "share the proof, not the music."));
  EXPECT_TRUE(h.shows(s.audio_file->sha256));
  EXPECT_TRUE(h.find("include-project-file")->enabled);
  EXPECT_TRUE(h.find("include-audio")->enabled);
  EXPECT_TRUE(h.shows("verify.txt"));
  EXPECT_TRUE(h.shows("How to check all of the above without installing Quillcast."));
  EXPECT_TRUE(h.shows("The certificate reads: "));
  EXPECT_TRUE(h.shows(s.statement));

  // The footer and its count.
  EXPECT_TRUE(h.shows("Build pack"));
  EXPECT_EQ(h.find("Build pack")->tooltip,
            "Copies the chosen files, the signed ledger up to that date, and the certificate into "
            "one folder \u2014 then signs the folder itself.");
  EXPECT_EQ(h.find("Preview certificate")->tooltip,
            "Opens the certificate on its own so you can read it before sending anything.");
  EXPECT_TRUE(h.shows("5 of 5 files"));
  scroll_contents_down();
  EXPECT_TRUE(h.find("include-verify-txt")->visible);
  h.click("include-verify-txt");
  EXPECT_FALSE(h.app.evidence_pack.pack_include_verify_txt);
  EXPECT_TRUE(h.shows("4 of 5 files"));
  h.click("include-audio");
  EXPECT_TRUE(h.shows("3 of 5 files"));
  // No Enter-to-confirm here.
  h.tap(ImGuiKey_Enter);
  EXPECT_EQ(h.chooser().calls().size(), 0u);
  EXPECT_FALSE(h.app.job_slot.holds_job());
}

TEST_F(EvidencePackDialogTest, ATakeWithoutAudioAndOneWhoseCopyIsGone) {
  sign("<PROJECT one>", std::nullopt, std::nullopt);
  sign("<PROJECT two>", std::nullopt, std::nullopt, /*keep_copies=*/false);
  h.load(song);
  open();
  // The newest take is chosen: its project file was never saved.
  EXPECT_EQ(rows().front()->kind, "take-row-chosen");
  EXPECT_FALSE(h.find("include-project-file")->enabled);
  EXPECT_EQ(h.text("Song.rpp")->color, tint(h.app.palette.ink, 0.43f));
  EXPECT_TRUE(
      h.shows("Its saved copy isn't available for this take (never saved, or removed "
              "since) \u2014 only the fingerprint in the signed history remains."));
  EXPECT_FALSE(h.shows("The project file exactly as it stood at this take."));
  // Drawn unticked, saying why, while the switch keeps its value for other
  // takes; the count is of the files the build will write: the certificate,
  // the ledger and verify.txt (no audio in this take, no copy of the project).
  EXPECT_EQ(h.find("include-project-file")->kind, "checkbox");
  EXPECT_EQ(h.find("include-project-file")->tooltip,
            "Its saved copy isn't available for this take (never saved, or removed since) \u2014 "
            "only the fingerprint in the signed history remains.");
  EXPECT_TRUE(h.app.evidence_pack.pack_include_project_file);
  EXPECT_EQ(h.find("include-audio"), nullptr);
  EXPECT_FALSE(h.shows("Mix.wav"));
  EXPECT_TRUE(h.shows("3 of 5 files"));

  // The older take has its copy.
  ASSERT_EQ(rows().size(), 2u);
  h.click_at(ImVec2((rows()[1]->min.x + rows()[1]->max.x) / 2, rows()[1]->min.y + 10));
  EXPECT_EQ(h.app.evidence_pack.selected_checkpoint, entries()[0].entry_id);
  settle();
  EXPECT_EQ(rows()[1]->kind, "take-row-chosen");
  EXPECT_TRUE(h.find("include-project-file")->enabled);
  EXPECT_EQ(h.find("include-project-file")->kind, "checkbox-on");
  EXPECT_TRUE(h.find("include-project-file")->tooltip.empty());
  EXPECT_TRUE(h.shows("The project file exactly as it stood at this take."));
  EXPECT_TRUE(h.shows("4 of 5 files"));
}

// Pointing the session to a new location signs a settings entry, not a take:
// the chooser neither offers nor preselects it, and the takes keep the
// numbers the session's history gives them.
TEST_F(EvidencePackDialogTest, OnlyTakesAreOffered) {
  sign("<one>", std::nullopt, std::nullopt);
  sign("<two>", std::nullopt, "second");
  const std::string work_id = world.load(song).manifest.work_id;
  ASSERT_TRUE(jobtest::success<JobResult::ProjectRelinked>(
                  jobtest::run_job(run_relink_project_job, song, work_id, song.string()))
                  .ok());
  h.load(song);
  ASSERT_EQ(entries().size(), 3u);
  ASSERT_EQ(entries()[2].event_type, EventType::ConfigChange);
  open();
  const auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->text, entries()[1].entry_id);
  EXPECT_EQ(r[0]->kind, "take-row-chosen");
  EXPECT_EQ(r[1]->text, entries()[0].entry_id);
  EXPECT_TRUE(h.shows("Take 2"));
  EXPECT_TRUE(h.shows("Take 1"));
  EXPECT_FALSE(h.shows("Take 3"));
  ASSERT_TRUE(h.app.evidence_pack.cache.summary.has_value());
  EXPECT_EQ(h.app.evidence_pack.cache.summary->entry_id, entries()[1].entry_id);
  EXPECT_EQ(h.app.evidence_pack.cache.summary->take_label.rfind("Take 2 \u00b7 ", 0), 0u);
}

TEST_F(EvidencePackDialogTest, TakeRowsNewestFirstWithNotesAndSigners) {
  sign("<one>", std::nullopt, "bass fixed");
  sign("<two>", std::nullopt, std::nullopt);
  sign("<three>", std::nullopt, "");
  h.load(song);
  // An entry whose contributor the manifest doesn't list.
  auto& state = std::get<ProjectState>(h.app.session_state);
  state.ledger.entries[1].contributor_id = "00000000-0000-4000-8000-000000000000";
  ++h.app.session_generation;
  open();
  const auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_LT(r[0]->min.y, r[1]->min.y);
  EXPECT_LT(r[1]->min.y, r[2]->min.y);
  EXPECT_EQ(r[0]->text, state.ledger.entries[2].entry_id);  // newest first
  EXPECT_EQ(r[2]->text, state.ledger.entries[0].entry_id);
  // An empty note still takes the taller row and shows empty quotes.
  EXPECT_FLOAT_EQ(r[0]->max.y - r[0]->min.y, kTakeRowWithNoteHeight);
  EXPECT_FLOAT_EQ(r[1]->max.y - r[1]->min.y, kTakeRowHeight);
  EXPECT_FLOAT_EQ(r[2]->max.y - r[2]->min.y, kTakeRowWithNoteHeight);
  EXPECT_TRUE(h.shows("\u201c\u201d"));
  EXPECT_TRUE(h.shows("\u201cbass fixed\u201d"));
  // A line longer than the row (a time to the nanosecond, then the name) is
  // cut with "…" and shows whole when the row is hovered.
  const std::string unknown =
      fmt::format("{} \u00b7 unknown", state.ledger.entries[1].timestamp_local);
  EXPECT_EQ(r[1]->tooltip, unknown);
  bool cut_line = false;
  for (const ItemRecord& item : h.ui.log.items) {
    cut_line = cut_line || (item.kind == "label" && item.text.ends_with("\u2026") &&
                            unknown.starts_with(item.text.substr(0, item.text.size() - 3)));
  }
  EXPECT_TRUE(cut_line);
  EXPECT_TRUE(h.shows(fmt::format("{} \u00b7 Ada", state.ledger.entries[0].timestamp_local)));
  EXPECT_EQ(h.text("Take 3")->font_size, 13.5f);

  // Clicking the newest row when nothing was chosen stores its id and
  // changes nothing else.
  h.click("take-row");
  EXPECT_EQ(h.app.evidence_pack.selected_checkpoint, state.ledger.entries[2].entry_id);
  EXPECT_FALSE(h.app.evidence_pack.cache.summary_pending);
}

TEST_F(EvidencePackDialogTest, TheSummaryIsMadeOncePerStateAndTake) {
  sign("<one>", std::nullopt, std::nullopt);
  sign("<two>", std::nullopt, std::nullopt);
  h.load(song);
  open();
  const EvidencePackCache& c = h.app.evidence_pack.cache;
  const auto key = c.summary_of;
  h.frames(20);
  EXPECT_EQ(c.summary_of, key);
  EXPECT_FALSE(c.summary_task.running());
  EXPECT_FALSE(c.summary_pending);
  // Another take: made again, and while it is being made the column is empty
  // and only "Cancel" is offered.
  h.app.evidence_pack.selected_checkpoint = entries()[0].entry_id;
  h.frame();
  EXPECT_NE(c.summary_of, key);
  settle();
  EXPECT_EQ(c.summary->entry_id, entries()[0].entry_id);
  // A new state (after a take, say): made again.
  const auto before = c.summary_of;
  ++h.app.session_generation;
  h.frame();
  EXPECT_NE(c.summary_of, before);
  settle();
}

TEST_F(EvidencePackDialogTest, ClosesItselfWithoutALoadedHistoryAndWithoutAnEntry) {
  // No take yet: nothing to choose.
  h.load(song);
  open_evidence_pack_dialog(h.app);
  h.frame();
  EXPECT_FALSE(h.app.evidence_pack.evidence_pack_open);
  sign("<one>", std::nullopt, std::nullopt);
  h.load(song);
  h.app.session_state = SessionNotLoaded{};
  open_evidence_pack_dialog(h.app);
  h.frame();
  EXPECT_FALSE(h.app.evidence_pack.evidence_pack_open);

  // A chosen id that isn't in the ledger: no summary, only "Cancel", which
  // closes the dialog and forgets the choice.
  h.load(song);
  h.app.evidence_pack.evidence_pack_open = true;
  h.app.evidence_pack.selected_checkpoint = "not-an-entry";
  h.frames(3);
  settle();
  EXPECT_FALSE(h.app.evidence_pack.cache.summary.has_value());
  EXPECT_EQ(h.find("Build pack"), nullptr);
  EXPECT_EQ(h.find("Preview certificate"), nullptr);
  EXPECT_FALSE(h.shows("WHAT GOES IN THE FOLDER"));
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0]->kind, "take-row");
  h.click("Cancel");
  EXPECT_FALSE(h.app.evidence_pack.evidence_pack_open);
  EXPECT_FALSE(h.app.evidence_pack.selected_checkpoint.has_value());
}

TEST_F(EvidencePackDialogTest, WhileAJobRunsOnlyCancelWorks) {
  sign("<one>", std::string(100, 'a'), std::nullopt);
  sign("<two>", std::string(100, 'b'), std::nullopt);
  h.load(song);
  open();
  h.hold_slot();
  h.frame();
  for (const char* id : {"include-project-file", "include-audio", "include-verify-txt",
                         "Build pack", "Preview certificate"}) {
    ASSERT_NE(h.find(id), nullptr) << id;
    EXPECT_FALSE(h.find(id)->enabled) << id;
  }
  EXPECT_FALSE(rows()[1]->enabled);
  h.click_at(ImVec2((rows()[1]->min.x + rows()[1]->max.x) / 2, rows()[1]->min.y + 10));
  EXPECT_FALSE(h.app.evidence_pack.selected_checkpoint.has_value());
  h.click("include-verify-txt");
  EXPECT_TRUE(h.app.evidence_pack.pack_include_verify_txt);
  EXPECT_TRUE(h.find("Cancel")->enabled);
  h.click("Cancel");
  EXPECT_FALSE(h.app.evidence_pack.evidence_pack_open);
  h.release_slot();
  // Reopened: the newest take again, the switches as they were left.
  h.app.evidence_pack.pack_include_audio = false;
  open();
  EXPECT_EQ(rows()[0]->kind, "take-row-chosen");
  EXPECT_FALSE(h.app.evidence_pack.pack_include_audio);
}

TEST_F(EvidencePackDialogTest, BuildingLeavesOutACopyThatIsGone) {
  sign("<PROJECT>", std::string(512, 'm'), std::nullopt, /*keep_copies=*/false);
  h.load(song);
  open();
  ASSERT_TRUE(h.app.evidence_pack.pack_include_project_file);  // on, but nothing to copy
  const fs::path out = world.dir() / "packs";
  fs::create_directories(out);
  // Cancelling the folder picker changes nothing.
  h.chooser().cancel();
  h.click("Build pack");
  ASSERT_EQ(h.chooser().calls().size(), 1u);
  EXPECT_EQ(h.chooser().calls()[0].kind, ScriptedFileDialogs::Kind::Folder);
  EXPECT_EQ(h.chooser().calls()[0].request.title, "Choose where to save the evidence pack");
  EXPECT_EQ(h.chooser().calls()[0].request.start_folder, dialog_start_folder());
  EXPECT_FALSE(h.app.job_slot.holds_job());

  h.chooser().answer(out);
  h.app.status = StatusLine{"earlier", true, std::nullopt};
  h.frames(20);  // a moment later: not the second half of a double-click
  h.click("Build pack");
  EXPECT_TRUE(h.app.evidence_pack.evidence_pack_open);  // stays open, busy
  EXPECT_FALSE(h.app.status.has_value());
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::BuildEvidencePack));
  h.finish_job();
  ASSERT_TRUE(h.app.status.has_value());
  ASSERT_TRUE(h.app.status->success)
      << h.app.status->message << " " << h.app.status->detail.value_or("");
  EXPECT_FALSE(h.app.evidence_pack.evidence_pack_open);
  std::vector<std::string> packs;
  for (const auto& e : fs::directory_iterator(out)) packs.push_back(e.path().string());
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(h.app.status->message, fmt::format("Evidence pack built at {}.", packs[0]));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(packs[0])) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"certificate.pdf", "ledger.json", "signature.json",
                                             "verify.txt"}));
}

TEST_F(EvidencePackDialogTest, AFailedBuildIsSaidInsideTheDialogWhichKeepsItsChoices) {
  ASSERT_NO_FATAL_FAILURE(choose_the_older_of_two_takes_without_verify_txt());
  // The signing key is gone: the pack can't be signed.
  ASSERT_TRUE(delete_private_key(world.load(song).manifest.contributors.at(0).contributor_id).ok());
  const fs::path out = world.dir() / "packs";
  fs::create_directories(out);
  h.chooser().answer(out);
  h.click("Build pack");
  h.finish_job();
  h.frames(2);
  ASSERT_TRUE(h.app.status.has_value());
  EXPECT_FALSE(h.app.status->success);
  EXPECT_TRUE(h.app.evidence_pack.evidence_pack_open);
  EXPECT_EQ(h.app.evidence_pack.selected_checkpoint, entries()[0].entry_id);
  EXPECT_FALSE(h.app.evidence_pack.pack_include_verify_txt);
  const ItemRecord* error = h.find("dialog-error");
  ASSERT_NE(error, nullptr) << "the failure is not said inside the dialog";
  EXPECT_EQ(error->text, h.app.status->message);
  EXPECT_EQ(error->color, h.app.palette.warn);
  const ItemRecord* build = h.find("Build pack");
  ASSERT_NE(build, nullptr);
  EXPECT_LT(error->max.y, build->min.y);
  EXPECT_TRUE(build->enabled);  // the user can try again
  // Closing the dialog forgets the failure.
  h.click("Cancel");
  open();
  EXPECT_EQ(h.find("dialog-error"), nullptr);
}

// A folder chooser that can't be shown is said inside the dialog, which
// keeps the chosen take and files; a chooser that works then builds.
TEST_F(EvidencePackDialogTest, AChooserThatCantBeShownIsSaidInsideTheDialog) {
  ASSERT_NO_FATAL_FAILURE(choose_the_older_of_two_takes_without_verify_txt());
  h.chooser().fail("no display to show it on");
  h.click("Build pack");
  h.frames(2);
  EXPECT_TRUE(h.app.evidence_pack.evidence_pack_open);
  EXPECT_FALSE(h.app.job_slot.holds_job());
  EXPECT_EQ(h.app.evidence_pack.selected_checkpoint, entries()[0].entry_id);
  EXPECT_FALSE(h.app.evidence_pack.pack_include_verify_txt);
  const ItemRecord* error = h.find("dialog-error");
  ASSERT_NE(error, nullptr) << "the failure is not said inside the dialog";
  EXPECT_EQ(error->text, "The file chooser could not be opened: no display to show it on");
  EXPECT_EQ(error->color, h.app.palette.warn);
  EXPECT_LT(error->max.y, h.find("Build pack")->min.y);

  const fs::path out = world.dir() / "packs";
  fs::create_directories(out);
  h.chooser().answer(out);
  h.frames(20);  // a deliberate second press, not the end of a double-click
  h.click("Build pack");
  EXPECT_FALSE(h.app.dialog_error.has_value());
  h.finish_job();
  EXPECT_FALSE(h.app.evidence_pack.evidence_pack_open);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(EvidencePackDialogTest, PreviewHandsTheCertificateToTheViewer) {
  sign("<PROJECT>", std::nullopt, std::nullopt);
  h.load(song);
  open();
  StandInViewer viewer(world.dir());
  h.click("Preview certificate");
  EXPECT_TRUE(h.app.evidence_pack.evidence_pack_open);
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::PreviewCertificate));
  EXPECT_TRUE(h.app.status_from_session_job);
  h.finish_job();
  viewer.restore_path();
  EXPECT_FALSE(h.app.status.has_value());  // a preview says nothing
  EXPECT_TRUE(h.app.evidence_pack.evidence_pack_open);
  const std::string opened = jobtest::read_file_text(viewer.noted);
  EXPECT_NE(opened.find(fmt::format("evidence-certificate-preview-{}.pdf", entries()[0].entry_id)),
            std::string::npos)
      << opened;
  EXPECT_TRUE(fs::exists(opened));
}

// The previewed certificate is the one the pack built with the same switches
// holds, byte for byte, and neither says a copy switched off is in the pack.
TEST_F(EvidencePackDialogTest, ThePreviewIsTheCertificateTheBuildWrites) {
  sign("<PROJECT>", std::string(2048, 'w'), std::nullopt);
  h.load(song);
  StandInViewer viewer(world.dir());
  struct Case {
    const char* switched_off;
    const char* line_in;   // the file left in
    const char* line_out;  // the file switched off
  };
  for (const Case& c :
       {Case{"include-audio", "9 B \u00b7 file copy included in this pack",
             "2.0 KB \u00b7 file copy not included \u2014 fingerprint only"},
        Case{"include-project-file", "2.0 KB \u00b7 file copy included in this pack",
             "9 B \u00b7 file copy not included \u2014 fingerprint only"}}) {
    SCOPED_TRACE(c.switched_off);
    h.app.evidence_pack.pack_include_project_file = true;
    h.app.evidence_pack.pack_include_audio = true;
    open();
    h.click(c.switched_off);
    ASSERT_TRUE(h.shows("4 of 5 files"));
    h.click("Preview certificate");
    h.finish_job();
    const fs::path preview = jobtest::read_file_text(viewer.noted);
    const std::string text = pdf_text(preview);
    EXPECT_NE(text.find(c.line_in), std::string::npos) << text;
    EXPECT_NE(text.find(c.line_out), std::string::npos) << text;

    const fs::path out = world.dir() / "packs" / c.switched_off;
    fs::create_directories(out);
    h.chooser().answer(out);
    h.frames(20);  // a moment later: not the second half of a double-click
    h.click("Build pack");
    h.finish_job();
    ASSERT_TRUE(h.app.status.has_value() && h.app.status->success);
    const fs::path pack = fs::directory_iterator(out)->path();
    EXPECT_TRUE(jobtest::read_file_text(pack / "certificate.pdf") ==
                jobtest::read_file_text(preview))
        << "the preview is not the certificate the pack holds";
  }
}

}  // namespace
}  // namespace kestrove::gui
