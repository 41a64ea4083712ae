// A third party checks a pack with standard tools only: sha256sum, shell
// text tools, base64 and `openssl pkeyutl`. The test builds a real pack, then
// runs the checking script below on it, as is and after tampering.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "check_pack_script.h"
#include "core/sha256.h"
#include "evidence/certificate.h"
#include "evidence/evidence_pack.h"
#include "evidence/pack_summary.h"
#include "session_fixture.h"
#include "shell_command.h"

namespace kestrove {
namespace {

using testing::kCheckScript;
using testing::read_bytes;
using testing::ScratchDir;
using testing::SessionFixture;
using testing::shell_quoted;
using testing::write_bytes;
namespace fs = std::filesystem;

class ThirdPartyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const size_t maya = s_.add_contributor("Maya Lindqvist");
    s_.add_entry(maya);
    // A non-ASCII name sorts by its bytes, after every ASCII name.
    s_.add_entry(maya, {s_.store_object(ContentType::DawSession, "Night Drive.rpp", "<PROJECT>"),
                        s_.store_object(ContentType::AudioBounce, "bounces/Ébauche final.wav",
                                        std::string(4096, 'w'))});
    s_.add_entry(maya);
    auto r =
        build_evidence_pack(s_.state, SessionFixture::contributor_id(maya), s_.key(maya),
                            {s_.state.ledger.entries[1].entry_id, true, true, true}, dir_ / "out");
    ASSERT_TRUE(r.ok()) << r.error().display();
    pack_ = r->folder;
    write_bytes(dir_ / "check_pack.sh", kCheckScript);
  }

  // The script's exit status; its output goes to log().
  int check() {
    const std::string command = "bash '" + (dir_ / "check_pack.sh").string() + "' '" +
                                pack_.string() + "' >'" + (dir_ / "check.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string log() const { return read_bytes(dir_ / "check.log"); }

  ScratchDir dir_;
  SessionFixture s_{dir_.path()};
  fs::path pack_;
};

TEST_F(ThirdPartyCheck, AnUntouchedPackChecksOut) {
  EXPECT_EQ(check(), 0) << log();
  EXPECT_NE(log().find("Signature Verified Successfully"), std::string::npos) << log();
  const std::optional<std::string> fp =
      public_key_fingerprint(s_.state.manifest.contributors[0].public_key);
  ASSERT_TRUE(fp);
  EXPECT_NE(log().find("signing key fingerprint: " + *fp), std::string::npos) << log();
  // What a desktop adds to the folder is not part of the pack.
  write_bytes(pack_ / ".DS_Store", "desktop");
  write_bytes(pack_ / "._Night Drive.rpp", "desktop");
  EXPECT_EQ(check(), 0) << log();
}

TEST_F(ThirdPartyCheck, OneChangedByteOfACopyFailsTheCheck) {
  const fs::path wav = pack_ / "Ébauche final.wav";
  std::string bytes = read_bytes(wav);
  bytes[2048] ^= 1;
  write_bytes(wav, bytes);
  EXPECT_NE(check(), 0);
  EXPECT_NE(log().find("file list digest mismatch"), std::string::npos) << log();
}

TEST_F(ThirdPartyCheck, ARecomputedDigestWithoutTheKeyFailsTheSignature) {
  // Someone changes a file and rewrites the digest to match: only the
  // signature can catch it.
  write_bytes(pack_ / "verify.txt", "nothing to see here\n");
  std::string sig = read_bytes(pack_ / "signature.json");
  const size_t at = sig.find("\"digest\": \"") + 11;
  std::string list;
  for (const char* name : {"Night Drive.rpp", "certificate.pdf", "copies.json", "ledger.json",
                           "verify.txt", "Ébauche final.wav"}) {
    list += std::string(name) + "\n" + sha256_hex(read_bytes(pack_ / name)) + "\n";
  }
  sig.replace(at, 64, sha256_hex(list));
  write_bytes(pack_ / "signature.json", sig);
  EXPECT_NE(check(), 0);
  EXPECT_EQ(log().find("digest mismatch"), std::string::npos) << log();
  EXPECT_NE(log().find("Signature Verification Failure"), std::string::npos) << log();
}

// The exit status of `command`; its standard output and error in `output`.
int run_shell(const std::string& command, std::string& output) {
  return testing::run_command(command + " 2>&1", output);
}

// Page 2 of a pack's certificate says a file's copy is in the pack only when
// the pack holds it: a copy switched off, or one whose saved copy no longer
// matches what its take signed, reads "not included".
TEST(PackCertificate, SaysACopyIsIncludedOnlyWhenThePackHoldsIt) {
  constexpr const char* kProjectIn = "9 B \u00b7 file copy included in this pack";
  constexpr const char* kProjectOut = "9 B \u00b7 file copy not included \u2014 fingerprint only";
  constexpr const char* kAudioIn = "4.0 KB \u00b7 file copy included in this pack";
  constexpr const char* kAudioOut = "4.0 KB \u00b7 file copy not included \u2014 fingerprint only";
  struct Case {
    bool project, audio, damaged_project;
    const char* project_line;
    const char* audio_line;
  };
  for (const Case& c : {Case{true, true, false, kProjectIn, kAudioIn},
                        Case{true, false, false, kProjectIn, kAudioOut},
                        Case{false, true, false, kProjectOut, kAudioIn},
                        Case{false, false, false, kProjectOut, kAudioOut},
                        Case{true, true, true, kProjectOut, kAudioIn}}) {
    SCOPED_TRACE(::testing::Message() << "project " << c.project << ", audio " << c.audio
                                      << ", damaged project copy " << c.damaged_project);
    ScratchDir dir;
    SessionFixture s(dir.path());
    const size_t maya = s.add_contributor("Maya Lindqvist");
    const auto rpp = s.store_object(ContentType::DawSession, "Night Drive.rpp", "<PROJECT>");
    s.add_entry(maya, {rpp, s.store_object(ContentType::AudioBounce, "Night Drive.wav",
                                           std::string(4096, 'w'))});
    if (c.damaged_project) write_bytes(s.state.paths.objects_dir / rpp.sha256_hash, "<PROJECt>");
    const EvidencePackOptions options{s.state.ledger.entries[0].entry_id, c.project, c.audio,
                                      false};
    auto built = build_evidence_pack(s.state, SessionFixture::contributor_id(maya), s.key(maya),
                                     options, dir.path() / "out");
    ASSERT_TRUE(built.ok()) << built.error().display();
    const fs::path certificate = built->folder / "certificate.pdf";
    std::string page2;
    ASSERT_EQ(
        run_shell("pdftotext -f 2 -l 2 -raw " + shell_quoted(certificate.string()) + " -", page2),
        0);
    EXPECT_NE(page2.find(c.project_line), std::string::npos) << page2;
    EXPECT_NE(page2.find(c.audio_line), std::string::npos) << page2;
    EXPECT_EQ(fs::exists(built->folder / "Night Drive.rpp"), c.project && !c.damaged_project);
    EXPECT_EQ(fs::exists(built->folder / "Night Drive.wav"), c.audio);
    // The preview of the same switches is the pack's certificate, byte for
    // byte.
    auto preview = pack_certificate_summary(s.state, options);
    ASSERT_TRUE(preview.ok()) << preview.error().display();
    auto rendered = render_certificate_pdf(*preview);
    ASSERT_TRUE(rendered.ok()) << rendered.error().display();
    EXPECT_TRUE(*rendered == read_bytes(certificate))
        << "the preview is not the certificate the pack holds";
  }
}

// The command blocks of verify.txt's technical section: for each "Step N."
// paragraph, its lines that start with "  $ ", without the prompt.
std::vector<std::vector<std::string>> guide_steps(const std::string& guide) {
  std::vector<std::vector<std::string>> steps;
  for (size_t at = 0; at < guide.size();) {
    size_t end = guide.find('\n', at);
    if (end == std::string::npos) end = guide.size();
    const std::string_view line(guide.data() + at, end - at);
    if (line.starts_with("Step ")) steps.emplace_back();
    if (line.starts_with("  $ ") && !steps.empty()) steps.back().emplace_back(line.substr(4));
    at = end + 1;
  }
  return steps;
}

// A stranger's check of a pack signed by Zoë Ηλιάδου 山田: the certificate read
// back with pdftotext, the key's fingerprint worked out with base64 and
// sha256sum, and each step of verify.txt pasted whole into a new shell of its
// own in the pack folder.
class StrangerCheck : public ::testing::Test {
 protected:
  static constexpr const char* kSigner =
      "Zo\u00eb \u0397\u03bb\u03b9\u03ac\u03b4\u03bf\u03c5 "
      "\u5c71\u7530";

  // The pack of the second of three takes of session `s`, holding `refs`,
  // built into `out` with verify.txt and, when `copies` is set, copies of the
  // take's files; empty when the build fails.
  static fs::path build_take(SessionFixture& s,
                             const std::function<std::vector<ContentReference>()>& refs,
                             const fs::path& out, bool copies = true) {
    const size_t zoe = s.add_contributor(kSigner);
    s.add_entry(zoe);
    s.add_entry(zoe, refs());
    s.add_entry(zoe);
    auto r = build_evidence_pack(s.state, SessionFixture::contributor_id(zoe), s.key(zoe),
                                 {s.state.ledger.entries[1].entry_id, copies, copies, true}, out);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? r->folder : fs::path();
  }

  fs::path build(const std::string& project_path, const std::string& name) {
    return build_take(
        s_,
        [&] {
          return std::vector<ContentReference>{
              s_.store_object(ContentType::DawSession, project_path, "<PROJECT>"),
              s_.store_object(ContentType::AudioBounce, "bounces/\u00c9bauche final.wav",
                              std::string(4096, 'w'))};
        },
        dir_ / name);
  }

  // Each step's commands pasted whole into a new shell of its own (`env -i
  // bash` reading them as a terminal would), in `pack`; set -u makes a name
  // that a step uses without setting it an error. The shell ends with the
  // status of the step's last command. Returns the steps that failed; a step
  // that leaves the shell with an option, a trap or a variable it did not
  // have before fails the test.
  std::vector<size_t> failing_steps(const fs::path& pack) {
    const auto steps = guide_steps(read_bytes(pack / "verify.txt"));
    EXPECT_EQ(steps.size(), 4u);
    const std::string before = shell_quoted((dir_ / "shell-before").string());
    const std::string after = shell_quoted((dir_ / "shell-after").string());
    const std::string shell_state = "{ set +o; shopt -p; trap -p; compgen -v | grep -vx status; }";
    std::vector<size_t> failed;
    for (size_t i = 0; i < steps.size(); ++i) {
      // A step that swallowed the rest of what was pasted leaves no record.
      fs::remove(dir_ / "shell-before");
      fs::remove(dir_ / "shell-after");
      std::string pasted = "set -u\n" + shell_state + " > " + before + "\n";
      for (const std::string& command : steps[i]) pasted += command + "\n";
      pasted += "status=$?\n" + shell_state + " > " + after + "\nexit $status\n";
      write_bytes(dir_ / "pasted", pasted);
      const int status = run_shell("cd " + shell_quoted(pack.string()) + " && env -i bash < " +
                                       shell_quoted((dir_ / "pasted").string()),
                                   step_output_[i]);
      if (status != 0) failed.push_back(i + 1);
      std::string changed;
      run_shell("diff " + before + " " + after, changed);
      EXPECT_EQ(changed, "") << "step " << i + 1 << " left the shell changed";
    }
    return failed;
  }

  std::string key_fingerprint() {
    std::string out;
    EXPECT_EQ(run_shell("printf %s " + shell_quoted(s_.state.manifest.contributors[0].public_key) +
                            " | base64 -d | sha256sum",
                        out),
              0);
    return out.substr(0, 64);
  }

  ScratchDir dir_;
  SessionFixture s_{dir_.path()};
  std::string step_output_[8];
};

// How often `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(StrangerCheck, EveryStepPassesOnItsOwnUntilAByteChanges) {
  const fs::path pack = build("Night Drive.rpp", "out");
  ASSERT_FALSE(pack.empty());

  // The signer's name, read back from the certificate as it was given.
  std::string text;
  ASSERT_EQ(
      run_shell("pdftotext -layout " + shell_quoted((pack / "certificate.pdf").string()) + " -",
                text),
      0);
  EXPECT_NE(text.find(kSigner), std::string::npos) << text;
  EXPECT_EQ(text.find("Syntax Warning"), std::string::npos) << text;

  // The key's fingerprint, grouped like the files' on page 2 and in verify.txt,
  // and computed by verify.txt's own command.
  const std::string fp = key_fingerprint();
  ASSERT_EQ(fp.size(), 64u);
  std::string grouped[2];
  for (int line = 0; line < 2; ++line) {
    for (int g = 0; g < 4; ++g) {
      if (g > 0) grouped[line] += "  ";
      grouped[line] += fp.substr(32 * line + 8 * g, 8);
    }
  }
  const std::string guide = read_bytes(pack / "verify.txt");
  std::string page2;
  ASSERT_EQ(run_shell("pdftotext -f 2 -l 2 -raw " +
                          shell_quoted((pack / "certificate.pdf").string()) + " -",
                      page2),
            0);
  for (const std::string& line : grouped) {
    EXPECT_NE(guide.find(line), std::string::npos) << line << "\n" << guide;
    EXPECT_NE(page2.find(line.substr(0, 8)), std::string::npos) << line << "\n" << page2;
  }

  EXPECT_EQ(failing_steps(pack), std::vector<size_t>{});
  EXPECT_NE(step_output_[0].find("Night Drive.rpp: OK"), std::string::npos) << step_output_[0];
  EXPECT_NE(step_output_[0].find("\u00c9bauche final.wav: OK"), std::string::npos)
      << step_output_[0];
  EXPECT_NE(step_output_[1].find("every entry verifies"), std::string::npos) << step_output_[1];
  EXPECT_NE(step_output_[2].find("Signature Verified Successfully"), std::string::npos)
      << step_output_[2];
  EXPECT_EQ(step_output_[3].substr(0, 64), fp) << step_output_[3];

  // Files a desktop adds to a folder it shows are not part of the pack.
  for (const char* added : {".DS_Store", "Thumbs.db", "desktop.ini", "._certificate.pdf"}) {
    write_bytes(pack / added, "desktop");
    EXPECT_EQ(failing_steps(pack), std::vector<size_t>{}) << added << ":\n" << step_output_[2];
  }

  // One changed byte in any file of the pack fails at least one step.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pack)) {
    const std::string name = e.path().filename().string();
    if (name != ".DS_Store" && name != "Thumbs.db" && name != "desktop.ini" &&
        name != "._certificate.pdf") {
      names.push_back(name);
    }
  }
  ASSERT_EQ(names.size(), 7u);
  for (const std::string& name : names) {
    const fs::path copy = dir_ / ("changed-" + std::to_string(&name - names.data()));
    fs::copy(pack, copy, fs::copy_options::recursive);
    std::string bytes = read_bytes(copy / name);
    // In the middle of a JSON text's first string value, else mid-file.
    size_t at = bytes.size() / 2;
    if (name.ends_with(".json")) at = bytes.find(": \"") + 5;
    bytes[at] ^= 1;
    write_bytes(copy / name, bytes);
    EXPECT_FALSE(failing_steps(copy).empty()) << name;
  }
}

// A recorded file name holding a line feed or another control character is
// written into the pack with "-" in its place, and every step still passes.
TEST_F(StrangerCheck, ControlCharactersInACopiedNameAreReplaced) {
  const fs::path pack = build("Night\nDrive\t(v2).rpp", "out");
  ASSERT_FALSE(pack.empty());
  EXPECT_TRUE(fs::exists(pack / "Night-Drive-(v2).rpp"));
  EXPECT_EQ(failing_steps(pack), std::vector<size_t>{});
  EXPECT_NE(step_output_[0].find("Night-Drive-(v2).rpp: OK"), std::string::npos) << step_output_[0];
}

// Files of one take that the pack can't tell apart by the last part of
// their recorded paths: the pack holds a copy of one of them, and every step
// passes, step 1 checking that copy once against the fingerprint of the file
// it copies. One changed byte in the copy still fails step 1.
TEST_F(StrangerCheck, FilesThatShareANameInThePackLeaveEveryStepPassing) {
  struct File {
    ContentType type;
    std::string path, bytes;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::string audio_copy;  // the copy of the first audio file, "bounce"
  };
  const File project{ContentType::DawSession, "Night Drive.rpp", "<PROJECT>"};
  const Case cases[] = {
      {"audio folders with a file of the same name",
       {project,
        {ContentType::AudioBounce, "Bounces/mix.wav", "bounce"},
        {ContentType::AudioBounce, "Stems/mix.wav", "stem"}},
       "mix.wav"},
      {"names alike once control characters are written as -",
       {project,
        {ContentType::AudioBounce, "Bounces/mix\x01.wav", "bounce"},
        {ContentType::Stem, "Stems/mix\x02.wav", "stem"},
        {ContentType::AudioBounce, "mix-.wav", "another"}},
       "mix-.wav"},
      {"covered files named like the pack's own",
       {project,
        {ContentType::AudioBounce, "mix.wav", "bounce"},
        {ContentType::Other, "notes/verify.txt", "v"},
        {ContentType::Other, "ledger.json", "l"},
        {ContentType::Midi, "signature.json", "s"},
        {ContentType::Other, "exports\\certificate.pdf", "c"},
        {ContentType::Other, "copies.json", "j"}},
       "mix.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    SessionFixture s(dir.path());
    const fs::path pack = build_take(
        s,
        [&] {
          std::vector<ContentReference> refs;
          for (const File& f : c.files) refs.push_back(s.store_object(f.type, f.path, f.bytes));
          return refs;
        },
        dir / "out");
    ASSERT_FALSE(pack.empty());
    EXPECT_EQ(read_bytes(pack / c.audio_copy), "bounce");

    EXPECT_EQ(failing_steps(pack), std::vector<size_t>{});
    const std::string& step1 = step_output_[0];
    EXPECT_EQ(occurrences(step1, "Night Drive.rpp: OK"), 1u) << step1;
    EXPECT_EQ(occurrences(step1, c.audio_copy + ": OK"), 1u) << step1;
    EXPECT_EQ(occurrences(step1, ": OK"), 2u) << step1;
    EXPECT_EQ(step1.find("FAILED"), std::string::npos) << step1;

    std::string bytes = read_bytes(pack / c.audio_copy);
    bytes[0] ^= 1;
    write_bytes(pack / c.audio_copy, bytes);
    const std::vector<size_t> failed = failing_steps(pack);
    EXPECT_NE(std::find(failed.begin(), failed.end(), 1u), failed.end()) << step_output_[0];
    EXPECT_NE(step_output_[0].find(c.audio_copy + ": FAILED"), std::string::npos)
        << step_output_[0];
  }
}

// A pack that holds no copy, because its switches were off or because its
// take has no files, passes every step: it has no copies.json, and step 1
// finds nothing to compare.
TEST_F(StrangerCheck, APackWithoutCopiesPassesEveryStep) {
  for (const bool take_has_files : {true, false}) {
    SCOPED_TRACE(take_has_files ? "copies switched off" : "a take without files");
    ScratchDir dir;
    SessionFixture s(dir.path());
    const fs::path pack = build_take(
        s,
        [&] {
          std::vector<ContentReference> refs;
          if (take_has_files) {
            refs.push_back(s.store_object(ContentType::DawSession, "Night Drive.rpp", "<P>"));
          }
          return refs;
        },
        dir / "out", !take_has_files);
    ASSERT_FALSE(pack.empty());
    EXPECT_FALSE(fs::exists(pack / "copies.json"));
    EXPECT_FALSE(fs::exists(pack / "Night Drive.rpp"));
    EXPECT_EQ(failing_steps(pack), std::vector<size_t>{});
    EXPECT_NE(step_output_[0].find("every copy matches its fingerprint in ledger.json"),
              std::string::npos)
        << step_output_[0];
  }
}

// `text` without the line holding the last occurrence of `member`.
std::string without_last_line_of(const std::string& text, const std::string& member) {
  const size_t at = text.rfind(member);
  if (at == std::string::npos) return text;
  const size_t start = text.rfind('\n', at) + 1;
  return text.substr(0, start) + text.substr(text.find('\n', at) + 1);
}

// A pack rewritten after it was built, so that one of a step's own commands
// can't do its work: that step ends with a failing status and says which
// check failed, and never prints its success line.
TEST_F(StrangerCheck, AStepWhoseCommandFailsFailsAndSaysWhy) {
  const fs::path built = build("Night Drive.rpp", "out");
  ASSERT_FALSE(built.empty());
  const std::string unlisted = "c0000000-0000-4000-8000-999999999999";
  struct Case {
    const char* what;
    const char* file;
    std::function<std::string(const std::string&)> rewrite;
    size_t step;
    std::string says;
    std::string never;
  };
  const Case cases[] = {
      {"the last entry lacks \"signature\"", "ledger.json",
       [](const std::string& t) { return without_last_line_of(t, "\"signature\": "); }, 2,
       "entry 1 has no \"signature\"", "every entry verifies"},
      {"the last file lacks \"sha256_hash\"", "ledger.json",
       [](const std::string& t) { return without_last_line_of(t, "\"sha256_hash\": "); }, 1,
       "has no \"sha256_hash\"", "every copy"},
      {"signature.json names a contributor ledger.json does not list", "signature.json",
       [&](const std::string& t) {
         const size_t at = t.find(SessionFixture::contributor_id(0));
         return t.substr(0, at) + unlisted + t.substr(at + unlisted.size());
       },
       4, "ledger.json lists no public key for contributor " + unlisted,
       // The fingerprint of no key at all: the SHA-256 of nothing.
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pack = dir_ / "rewritten";
    fs::remove_all(pack);
    fs::copy(built, pack, fs::copy_options::recursive);
    const std::string before = read_bytes(pack / c.file);
    const std::string after = c.rewrite(before);
    ASSERT_NE(after, before);
    write_bytes(pack / c.file, after);

    const std::vector<size_t> failed = failing_steps(pack);
    EXPECT_NE(std::find(failed.begin(), failed.end(), c.step), failed.end());
    const std::string& out = step_output_[c.step - 1];
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("step " + std::to_string(c.step) + " FAILED"), std::string::npos) << out;
    EXPECT_EQ(out.find(c.never), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace kestrove
