// A passphrase typed into the key backup and restore dialogs, with a real
// backup and restore behind them, leaves no copy behind: not in the App, not
// in the toolkit's edit state and undo buffer, and not anywhere in the
// process's heap, freed blocks included.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/key_store.h"
#include "dialog_harness.h"
#include "dialogs/backup_key.h"
#include "dialogs/passphrase_field.h"
#include "dialogs/restore_key.h"
#include "platform/random.h"

namespace kestrove::gui {
namespace {

using testing::DialogHarness;
namespace fs = std::filesystem;

// The forms a copy of the passphrase could take, as UTF-8 and as the
// toolkit's 16-bit characters: every run of 16 characters starting at a
// multiple of 8, so that a freed block whose first bytes the allocator
// reused is still found.
std::vector<std::string> needle_forms(const SecretBuffer& secret) {
  const std::string_view s = secret.view();  // ASCII
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at + 16 <= s.size(); at += 8) parts.push_back(s.substr(at, 16));
  parts.push_back(s.substr(s.size() - 16));
  std::vector<std::string> forms;
  for (std::string_view part : parts) {
    forms.emplace_back(part);
    std::string wide;
    for (char c : part) {
      wide += c;
      wide += '\0';
    }
    forms.push_back(std::move(wide));
  }
  return forms;
}

bool holds_any(const void* block, std::size_t size, const std::vector<std::string>& needles) {
  for (const std::string& n : needles) {
    if (size >= n.size() && memmem(block, size, n.data(), n.size()) != nullptr) return true;
  }
  return false;
}

struct Region {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::string name;
};

// The process's heap: every private read-write mapping that is not a file
// or the main thread's stack (the malloc arenas of every thread, the
// sanitizer's allocator, thread stacks of ended workers), skipping
// reservations larger than 1 GiB, which hold no data of ours (a sanitizer's
// shadow memory).
std::vector<Region> heap_regions() {
  std::vector<Region> out;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, name;
    in >> range >> perms >> offset >> dev >> inode;
    std::getline(in >> std::ws, name);
    if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
    if (!(name.empty() || name == "[heap]")) continue;
    Region r;
    r.begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    r.end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    r.name = name.empty() ? "anonymous" : name;
    if (r.end - r.begin > (std::uintptr_t{1} << 30)) continue;
    out.push_back(r);
  }
  return out;
}

// Finds the needles in the heap. The test's own copies (the needles and the
// passphrase it typed) are skipped by their address.
std::vector<std::string> heap_hits(const std::vector<std::string>& needles,
                                   const SecretBuffer& secret) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer freed blocks sit in its quarantine and reading
  // them is an error by design: the heap is searched in the plain build.
  (void)needles;
  (void)secret;
  return {};
#endif
  std::vector<std::pair<const char*, std::size_t>> own;
  for (const std::string& n : needles) own.emplace_back(n.data(), n.size());
  own.emplace_back(secret.data(), secret.size());
  std::vector<std::string> hits;
  for (const Region& r : heap_regions()) {
    const char* p = reinterpret_cast<const char*>(r.begin);
    const char* end = reinterpret_cast<const char*>(r.end);
    for (const std::string& n : needles) {
      const char* from = p;
      while (from < end) {
        const void* at = memmem(from, static_cast<std::size_t>(end - from), n.data(), n.size());
        if (at == nullptr) break;
        const char* c = static_cast<const char*>(at);
        bool ours = false;
        for (const auto& [data, size] : own) ours = ours || (c >= data && c < data + size);
        if (!ours) {
          std::ostringstream where;
          where << r.name << " at " << static_cast<const void*>(c) << " (a "
                << (n.size() > 1 && n[1] == '\0' ? "16-bit" : "UTF-8") << " form)";
          hits.push_back(where.str());
        }
        from = c + 1;
      }
    }
  }
  return hits;
}

void draw(App& app, const std::string& folder) {
  draw_backup_key_dialog(app, folder);
  draw_restore_key_dialog(app, folder);
}

TEST(PassphraseMemory, NoCopyOutlivesABackupAndARestoreThroughTheDialogs) {
  // A passphrase made here, so its only copy is the secret buffer: 70 ASCII
  // letters, longer than the toolkit's first edit buffer, so that the
  // toolkit grows (and frees) its buffers while it is typed.
  SecretBuffer secret;
  {
    SecretBuffer random(std::string_view(std::string(70, '\0')));
    ASSERT_TRUE(random_bytes(std::span(random.bytes(), random.size())).ok());
    for (std::size_t i = 0; i < random.size(); ++i) {
      secret.push_back(static_cast<char>('a' + random.bytes()[i] % 26));
    }
  }
  const std::vector<std::string> needles = needle_forms(secret);
  std::size_t freed_with_secret = 0;
  set_toolkit_free_observer([&](const void* block, std::size_t size) {
    if (holds_any(block, size, needles)) ++freed_with_secret;
  });

  jobtest::TakeWorld world;
  const fs::path song = world.session("song");
  const std::string id = world.load(song).manifest.contributors.at(0).contributor_id;
  const fs::path file = world.dir() / "song-key-backup.json";
  {
    DialogHarness h(draw);
    h.load(song);
    auto type_secret = [&] {
      for (std::size_t i = 0; i < secret.size(); ++i) {
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(secret.data()[i]));
        h.frame();
      }
    };
    h.app.backup_key.backup_key_open = true;
    h.frames(3);
    // Typed, erased (the undo buffer keeps what was erased) and typed again.
    ASSERT_TRUE(h.click("backup-passphrase"));
    type_secret();
    for (std::size_t i = 0; i < secret.size(); ++i) h.tap(ImGuiKey_Backspace);
    ASSERT_TRUE(h.app.backup_key.backup_passphrase.empty());
    type_secret();
    ASSERT_TRUE(h.click("backup-passphrase-confirm"));
    type_secret();
    ASSERT_TRUE(h.app.backup_key.backup_passphrase.equals(secret.view()));
    h.chooser().answer(file);
    h.tap(ImGuiKey_Enter);
    ASSERT_FALSE(h.app.backup_key.backup_key_open);
    h.finish_job();
    ASSERT_TRUE(h.app.status && h.app.status->success) << h.app.status->message;

    ASSERT_TRUE(delete_private_key(id).ok());
    h.app.restore_key.restore_key_open = true;
    h.frames(3);
    h.chooser().answer(file);
    ASSERT_TRUE(h.click("Choose file\u2026"));
    ASSERT_TRUE(h.click("restore-passphrase"));
    type_secret();
    h.tap(ImGuiKey_Enter);
    ASSERT_TRUE(h.app.restore_key.restore_passphrase.empty());
    h.finish_job();
    ASSERT_TRUE(h.app.status && h.app.status->success) << h.app.status->message;
    ASSERT_FALSE(h.app.restore_key.restore_key_open);
    ASSERT_TRUE(world.stored_key(id).has_value());
    ASSERT_TRUE(wait_for_jobs(std::chrono::seconds(30))) << "the key jobs did not end";

    // The App's fields are empty.
    EXPECT_TRUE(h.app.backup_key.backup_passphrase.empty());
    EXPECT_TRUE(h.app.backup_key.backup_passphrase_confirm.empty());
    EXPECT_TRUE(h.app.restore_key.restore_passphrase.empty());
    EXPECT_FALSE(holds_any(&h.app, sizeof h.app, needles));

    // The toolkit's edit state holds nothing, undo buffer included.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_EQ(g.InputTextState.TextW.Data, nullptr);
    EXPECT_EQ(g.InputTextState.TextA.Data, nullptr);
    EXPECT_EQ(g.InputTextState.InitialTextA.Data, nullptr);
    EXPECT_FALSE(holds_any(&g, sizeof g, needles));
    EXPECT_EQ(g.InputTextState.GetUndoAvailCount(), 0);

    // Nor does the heap, while the toolkit is still running.
    for (const std::string& hit : heap_hits(needles, secret))
      ADD_FAILURE() << "passphrase in " << hit;
  }
  set_toolkit_free_observer(nullptr);
  // The toolkit did free blocks that held the passphrase: zeroed first.
  EXPECT_GT(freed_with_secret, 0u);
  for (const std::string& hit : heap_hits(needles, secret))
    ADD_FAILURE() << "passphrase in " << hit;
}

}  // namespace
}  // namespace kestrove::gui
