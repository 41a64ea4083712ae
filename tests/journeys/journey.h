#pragma once
// What every journey shares: the real program started from an empty store
// with GTK's own file choosers, the steps a user repeats (the new-session
// wizard, opening a session, signing a take), a numbered screenshot of each
// step, and the outside checks the store is judged by afterwards. Those share
// no code with the program: python's JSON module reads the ledger,
// sha256sum fingerprints files, openssl checks hashes and signatures, and the
// evidence pack's checking script uses nothing but shell tools and openssl.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check_pack_script.h"
#include "core/project_state.h"
#include "program_driver.h"

namespace kestrove::journeys {

namespace fs = std::filesystem;
using gui::testing::capture_output;
using gui::testing::Chooser;
using gui::testing::eventually;
using gui::testing::LoggedItem;
using gui::testing::ProgramDriver;
using gui::testing::ProgramOptions;

// Single quotes for the shell around a path or text the test made.
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The SHA-256 of a file as sha256sum prints it.
inline std::string sha256sum(const fs::path& p) {
  return capture_output("sha256sum < " + quoted(p.string()) + " | cut -d' ' -f1");
}

// What a ledger records, as python's JSON module reads it.
struct RecordedFile {
  std::string local_path;
  std::string sha256;
};
struct RecordedEntry {
  int position = -1;
  std::string event_type;
  std::string contributor_id;
  std::string entry_id;
  std::string notes;  // "-" for none
  std::vector<RecordedFile> files;
};
inline std::vector<RecordedEntry> ledger_facts(const fs::path& ledger) {
  std::vector<RecordedEntry> out;
  std::istringstream lines(
      capture_output("python3 " QC_LEDGER_FACTS_SCRIPT " " + quoted(ledger.string())));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() == 6 && f[0] == "entry") {
      out.push_back({std::stoi(f[1]), f[2], f[3], f[4], f[5], {}});
    } else if (f.size() == 5 && f[0] == "ref" && !out.empty()) {
      out.back().files.push_back({f[2], f[3]});
    }
  }
  return out;
}

// A command's exit status and what it printed.
struct Outcome {
  int status = -1;
  std::string output;
};
inline Outcome run_shell(const std::string& command) {
  Outcome o;
  o.output = capture_output("{ " + command + "; } 2>&1; echo \"exit $?\"");
  const auto at = o.output.rfind("exit ");
  if (at != std::string::npos) {
    o.status = std::stoi(o.output.substr(at + 5));
    o.output.erase(at);
  }
  return o;
}

// The ledger checked with openssl alone (core/tests/openssl_verify_ledger.sh).
inline Outcome openssl_check(const ProjectPaths& paths) {
  return run_shell("bash " QC_OPENSSL_VERIFY_SCRIPT " " + quoted(paths.ledger_file.string()) + " " +
                   quoted(paths.manifest_file.string()));
}

// openssl alone verifies every one of the session's `entries` entries.
inline void expect_openssl_verifies(const ProjectPaths& paths, std::size_t entries) {
  const Outcome check = openssl_check(paths);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find(std::to_string(entries) + " entries verified with openssl"),
            std::string::npos)
      << check.output;
}

// An evidence pack checked the way a third party does (sha256sum, text
// tools, base64, openssl pkeyutl); the script is written to `scratch`.
inline Outcome pack_check(const fs::path& pack, const fs::path& scratch) {
  const fs::path script = scratch / "check_pack.sh";
  write_file(script, kestrove::testing::kCheckScript);
  return run_shell("bash " + quoted(script.string()) + " " + quoted(pack.string()));
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY, OWN_KEYRING)";
    }
    // The test reads the program's store afterwards.
    ::setenv("KESTROVE_HOME", program.store().c_str(), 1);
    // Screenshots: one folder per journey, emptied first.
    const char* given = std::getenv("QC_SCREENSHOT_DIR");
    if (shots_base_.empty()) {
      shots_base_ = (given && *given) ? fs::path(given) : fs::path(QC_JOURNEY_SCREENSHOTS);
    }
    const fs::path shots =
        shots_base_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::remove_all(shots, ec);
    ::setenv("QC_SCREENSHOT_DIR", shots.c_str(), 1);
  }

  // A failed journey leaves what the window showed last, and its item log,
  // beside its screenshots.
  void TearDown() override {
    if (!HasFailure() || program.window().empty()) return;
    const char* shots = std::getenv("QC_SCREENSHOT_DIR");
    program.screenshot_screen("zz-at-failure");
    std::error_code ec;
    fs::copy_file(program.log_file(), fs::path(shots) / "zz-at-failure-item-log.txt",
                  fs::copy_options::overwrite_existing, ec);
  }

  // The program, with GTK's file choosers.
  void start() {
    ProgramOptions options;
    options.gtk_choosers = true;
    ASSERT_TRUE(program.start(options));
  }

  // A screenshot of this step, numbered in the order taken.
  void shot(const std::string& what) { program.screenshot(step_name(what)); }
  std::string step_name(const std::string& what) {
    char n[16];
    std::snprintf(n, sizeof n, "%02d-", ++step_);
    return n + what;
  }

  // The sidebar's row of `folder` (the sidebar ends at x = 236).
  static std::optional<LoggedItem> sidebar_row(const std::vector<LoggedItem>& items,
                                               const fs::path& folder) {
    for (const LoggedItem& i : items) {
      if (i.kind == "row" && i.id == "session-row" && i.text == folder.string() && i.max_x < 240) {
        return i;
      }
    }
    return std::nullopt;
  }
  static int sidebar_rows(const std::vector<LoggedItem>& items) {
    int n = 0;
    for (const LoggedItem& i : items) n += i.kind == "row" && i.id == "session-row";
    return n;
  }

  // Step 1 of the new-session wizard, opened with `button`: the folder
  // chosen through GTK's chooser, the credit name typed. Leaves "Continue"
  // enabled.
  void fill_wizard(const fs::path& folder, const std::string& credit,
                   const std::string& button = "New session") {
    ASSERT_TRUE(program.click("button", button));
    ASSERT_TRUE(program.wait_for_item("label", "Start signing a session"));
    ASSERT_TRUE(program.click("button", "Browse"));
    ASSERT_TRUE(program.answer_chooser(Chooser::Folder, folder, step_name("folder-chooser")));
    ASSERT_TRUE(program.wait_for_item("label", folder.string()));
    ASSERT_TRUE(program.click("field", "##credit-name"));
    ASSERT_TRUE(program.type(credit));
    ASSERT_TRUE(program.wait_enabled("Continue"));
  }

  // The session page of `folder` once it has loaded, found its key and
  // checked its history: "Sign this take" takes a click.
  // The session's page, its check done: a loaded page starts its check in
  // the frame it first draws, so "Sign this take" is only enabled once that
  // is over. What the check found, or what the job that led here said,
  // shows on the notice or the banner.
  ::testing::AssertionResult wait_for_session_page(const fs::path& folder) {
    return program.wait_for(
        [&](const auto& items) {
          const auto sign = ProgramDriver::find(items, "button", "sign-this-take");
          return sign && sign->enabled && ProgramDriver::find(items, "label", folder.string());
        },
        "the session page of " + folder.string() + ", idle");
  }

  // A new session for a folder holding one project file, through the
  // wizard; ends on its page.
  void new_session(const fs::path& folder, const std::string& credit,
                   const std::string& button = "New session") {
    ASSERT_NO_FATAL_FAILURE(fill_wizard(folder, credit, button));
    ASSERT_TRUE(program.click("button", "Continue"));
    ASSERT_TRUE(wait_for_session_page(folder));
  }

  // Opens a session from the sidebar.
  void open_session(const fs::path& folder) {
    ASSERT_TRUE(
        program.wait_for([&](const auto& items) { return sidebar_row(items, folder).has_value(); },
                         "the sidebar's row of " + folder.string()));
    const auto row = sidebar_row(program.settled_items(), folder);
    ASSERT_TRUE(row);
    ASSERT_TRUE(program.click_at(row->center_x(), row->center_y()));
    ASSERT_TRUE(wait_for_session_page(folder));
  }

  // Types the take's description and presses "Sign this take".
  void start_take(const std::string& note) {
    if (!note.empty()) {
      ASSERT_TRUE(program.click("field", "take-description"));
      ASSERT_TRUE(program.type(note));
    }
    ASSERT_TRUE(program.click("button", "sign-this-take"));
  }

  // Waits until take `n` heads the history and its verification is in: the
  // reload that shows the take starts the check, and the take's own outcome
  // ("Saved … file(s).") stays on the notice only when the check found the
  // history whole.
  ::testing::AssertionResult wait_for_take(int n) {
    const std::string title = "Take " + std::to_string(n) + " signed";
    return program.wait_for(
        [&](const auto& items) {
          const auto first = ProgramDriver::find(items, "row", "history-row");
          const auto sign = ProgramDriver::find(items, "button", "sign-this-take");
          const auto outcome = ProgramDriver::find_any(items, "notice-card");
          return first && first->text == title && sign && sign->enabled && outcome &&
                 outcome->text.rfind("Saved ", 0) == 0;
        },
        "\"" + title + "\" at the head of a verified history");
  }

  // Signs take `n` with a description, when no audio changed since the last.
  void sign_take(int n, const std::string& note) {
    ASSERT_NO_FATAL_FAILURE(start_take(note));
    ASSERT_TRUE(wait_for_take(n));
  }

  ProjectState state(const fs::path& folder) const {
    auto s = load_project_state(folder);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().display());
    return s.ok() ? std::move(s).value() : ProjectState{};
  }

  ProgramDriver program;

 private:
  static inline fs::path shots_base_;
  int step_ = 0;
};

}  // namespace kestrove::journeys
