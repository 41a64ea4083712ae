// The jobs beside other programs: the fingerprints of a take checked with
// `openssl dgst`, and the certificate preview handed to a stand-in `xdg-open`
// on PATH that records how it was called.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobs/checkpoint_job.h"
#include "jobs/evidence_jobs.h"
#include "take_world.h"
#include "test_support.h"

extern char** environ;

namespace kestrove::gui::jobtest {
namespace {

using namespace std::chrono_literals;
using kestrove::testing::ScopedEnv;

// The standard output of a program run with an argument list.
std::string output_of(std::vector<std::string> args, const fs::path& scratch) {
  const fs::path out = scratch / "program.out";
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << args[0];
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
  return read_file_text(out);
}

TEST(CheckpointWithOpenssl, FingerprintsMatchOpensslDgst) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  write_file(song / "Song.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  write_file(song / "mix.wav", std::string(3 << 20, 'w'));
  write_file(song / "stem.flac", std::string(12345, 's'));
  CheckpointRequest r;
  r.folder = song;
  r.extra_files = {song / "mix.wav", song / "stem.flac"};
  ASSERT_TRUE(success<JobResult::Checkpointed>(run_job(run_checkpoint_job, r)).ok());

  const ProjectState s = w.load(song);
  const auto& refs = s.ledger.entries.at(0).content_refs;
  ASSERT_EQ(refs.size(), 3u);
  for (const ContentReference& ref : refs) {
    const fs::path file = song / ref.storage.local_path;
    // "hash *file" with -r.
    const std::string line =
        output_of({"openssl", "dgst", "-sha256", "-r", file.string()}, w.dir());
    EXPECT_EQ(line.substr(0, 64), ref.sha256_hash) << file;
    EXPECT_EQ(output_of({"openssl", "dgst", "-sha256", "-r",
                         (s.paths.objects_dir / ref.sha256_hash).string()},
                        w.dir())
                  .substr(0, 64),
              ref.sha256_hash);
  }
}

// A stand-in xdg-open that logs its argument count and arguments to
// $QC_OPENER_LOG, sleeps $QC_OPENER_SLEEP seconds and exits with
// $QC_OPENER_EXIT.
constexpr const char* kStandIn = R"SH(#!/bin/sh
exec </dev/null >/dev/null 2>&1
printf '%s\n' "$#" "$@" >> "$QC_OPENER_LOG"
sleep "${QC_OPENER_SLEEP:-0}"
exit "${QC_OPENER_EXIT:-0}"
)SH";

class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest()
      : bin_((w_.dir() / "bin").string()),
        path_("PATH",
              bin_ + ":" + std::string(::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin")),
        runtime_("XDG_RUNTIME_DIR", (w_.dir() / "runtime").string()),
        log_("QC_OPENER_LOG", (w_.dir() / "opener.log").string()) {
    fs::create_directories(bin_);
    fs::create_directories(w_.dir() / "runtime");
    fs::permissions(w_.dir() / "runtime", fs::perms::owner_all);
    write_file(fs::path(bin_) / "xdg-open", kStandIn);
    fs::permissions(fs::path(bin_) / "xdg-open", fs::perms::owner_all);
    song_ = w_.session("song", true);
    write_file(song_ / "Song.rpp", "project");
    CheckpointRequest r;
    r.folder = song_;
    EXPECT_TRUE(success<JobResult::Checkpointed>(run_job(run_checkpoint_job, r)).ok());
    take_ = w_.load(song_).ledger.entries.at(0).entry_id;
  }

  JobResult preview(const std::string& take) {
    return run_job(run_preview_certificate_job, song_, take, true, true);
  }
  std::string log() { return read_file_text(w_.dir() / "opener.log"); }
  fs::path preview_file() {
    return w_.dir() / "runtime" / "kestrove-gui" /
           ("evidence-certificate-preview-" + take_ + ".pdf");
  }

  TakeWorld w_;
  std::string bin_;
  ScopedEnv path_, runtime_, log_;
  fs::path song_;
  std::string take_;
};

TEST_F(PreviewTest, WritesThePdfPrivatelyAndHandsItsPathToTheViewer) {
  ASSERT_TRUE(success<JobResult::CertificatePreviewOpened>(preview(take_)).ok());
  const fs::path pdf = preview_file();
  EXPECT_EQ(log(), "1\n" + pdf.string() + "\n");
  EXPECT_EQ(read_file_text(pdf).substr(0, 5), "%PDF-");
  struct stat st;
  ASSERT_EQ(::stat(pdf.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same take again: the same file, overwritten.
  ASSERT_TRUE(success<JobResult::CertificatePreviewOpened>(preview(take_)).ok());
  EXPECT_EQ(log(), "1\n" + pdf.string() + "\n1\n" + pdf.string() + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(pdf.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PreviewTest, AFailingOrMissingOpenerIsReported) {
  {
    ScopedEnv code("QC_OPENER_EXIT", "3");
    EXPECT_EQ(error_text(preview(take_)),
              "xdg-open could not open the file: a program it needs was not found (exit status 3)");
  }
  {
    ScopedEnv path("PATH", (w_.dir() / "empty").string());
    EXPECT_EQ(error_text(preview(take_)), "No such file or directory (os error 2)");
  }
  EXPECT_EQ(error_text(preview("e0000000-0000-4000-8000-000000000000")),
            "checkpoint not found in this project's history");
}

TEST_F(PreviewTest, AnOpenerThatStaysRunningDoesNotHoldTheJob) {
  ScopedEnv sleep("QC_OPENER_SLEEP", "4");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(success<JobResult::CertificatePreviewOpened>(preview(take_)).ok());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3500ms) << "the job waited for the opener to exit";
}

}  // namespace
}  // namespace kestrove::gui::jobtest
