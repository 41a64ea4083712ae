// A third party checks a pack with standard tools only: sha256sum, shell
// text tools, base64 and `openssl pkeyutl`. The test builds a real pack, then
// runs the checking script below on it, as is and after tampering.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "check_pack_script.h"
#include "core/sha256.h"
#include "evidence/evidence_pack.h"
#include "session_fixture.h"

namespace kestrove {
namespace {

using testing::kCheckScript;
using testing::read_bytes;
using testing::ScratchDir;
using testing::SessionFixture;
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
    pack_ = *r;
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
  for (const char* name :
       {"Night Drive.rpp", "certificate.pdf", "ledger.json", "verify.txt", "Ébauche final.wav"}) {
    list += std::string(name) + "\n" + sha256_hex(read_bytes(pack_ / name)) + "\n";
  }
  sig.replace(at, 64, sha256_hex(list));
  write_bytes(pack_ / "signature.json", sig);
  EXPECT_NE(check(), 0);
  EXPECT_EQ(log().find("digest mismatch"), std::string::npos) << log();
  EXPECT_NE(log().find("Signature Verification Failure"), std::string::npos) << log();
}

// verify.txt's own commands, run as written: every line of its technical
// section that starts with "  $ ", in order, in the pack folder, stopping at
// the first that fails.
class GuideCommands : public ThirdPartyCheck {
 protected:
  void SetUp() override {
    ThirdPartyCheck::SetUp();
    if (HasFatalFailure()) return;
    std::string script = "set -u\n";
    size_t commands = 0;
    const std::string guide = read_bytes(pack_ / "verify.txt");
    for (size_t at = 0; at < guide.size();) {
      size_t end = guide.find('\n', at);
      if (end == std::string::npos) end = guide.size();
      const std::string_view line(guide.data() + at, end - at);
      if (line.starts_with("  $ ")) {
        script += std::string(line.substr(4)) + " || exit 1\n";
        ++commands;
      }
      at = end + 1;
    }
    ASSERT_EQ(commands, 7u) << guide;
    write_bytes(dir_ / "guide.sh", script);
  }

  // Runs the guide's commands on a copy of the pack with `change` applied.
  int run_on_copy(const std::string& name, const std::function<void(const fs::path&)>& change) {
    const fs::path copy = dir_ / name;
    fs::copy(pack_, copy, fs::copy_options::recursive);
    change(copy);
    const std::string command = "cd '" + copy.string() + "' && bash '" +
                                (dir_ / "guide.sh").string() + "' >'" +
                                (dir_ / "guide.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string guide_log() const { return read_bytes(dir_ / "guide.log"); }
};

TEST_F(GuideCommands, PassOnTheBuiltPackAndFailOnOneChangedByte) {
  ASSERT_EQ(run_on_copy("as-built", [](const fs::path&) {}), 0) << guide_log();
  EXPECT_NE(guide_log().find("Night Drive.rpp: OK"), std::string::npos) << guide_log();
  EXPECT_NE(guide_log().find("\u00c9bauche final.wav: OK"), std::string::npos) << guide_log();
  EXPECT_NE(guide_log().find("every entry verifies"), std::string::npos) << guide_log();
  EXPECT_NE(guide_log().find("Signature Verified Successfully"), std::string::npos) << guide_log();

  const auto flip = [](const std::string& file, const std::string& near) {
    return [=](const fs::path& pack) {
      std::string bytes = read_bytes(pack / file);
      // The last byte of `near`, or the middle of the file.
      const size_t found = near.empty() ? bytes.size() / 2 : bytes.find(near);
      ASSERT_NE(found, std::string::npos) << file;
      const size_t at = near.empty() ? found : found + near.size() - 1;
      bytes[at] ^= 1;
      write_bytes(pack / file, bytes);
    };
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* said;
  } cases[] = {
      {"a byte of the audio copy", flip("\u00c9bauche final.wav", ""), "FAILED"},
      {"a byte of the project copy", flip("Night Drive.rpp", "PROJECT"), "FAILED"},
      {"a byte of an entry's time", flip("ledger.json", "\"timestamp_local\": \"20"),
       "entry 0 does not verify"},
      {"a byte of the certificate", flip("certificate.pdf", ""),
       "the pack's own signature does not verify"},
      {"a byte of the guide itself", flip("verify.txt", "HOW"),
       "the pack's own signature does not verify"},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_NE(run_on_copy("changed-" + std::to_string(n++), c.change), 0) << c.what;
    EXPECT_NE(guide_log().find(c.said), std::string::npos) << c.what << ":\n" << guide_log();
  }
}

}  // namespace
}  // namespace kestrove
