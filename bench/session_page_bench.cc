// The session page:
//  * frame time with a loaded history of 100, 10,000 and 100,000 entries,
//    scrolled to the top and to the middle: the toolkit context with the
//    program's fonts, no renderer, one update_app_frame + Render per
//    iteration on the session page. Reference: the 60 Hz frame budget
//    (16.67 ms); the ratio is time / budget, goal at most 0.12 (2 ms);
//  * deriving the page's view of a newly loaded state (once per load, on the
//    GUI thread), beside the same budget;
//  * the changed-audio scan a press of "Sign this take" runs: 2,000 audio
//    files in three audio subfolders, beside the same budget.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "headless_app.h"
#include "ledger_fixture.h"
#include "views/session/changed_audio.h"
#include "views/session/session_view.h"

namespace {

using namespace kestrove;
using namespace kestrove::gui;

constexpr const char* kFolder = "/music/Long Road";

// A take of a project file and a bounce, with a note, every tenth a
// settings change.
LedgerEntry bench_entry(std::uint64_t i) {
  LedgerEntry e;
  e.entry_id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') +
               std::to_string(i);
  e.contributor_id = "c0000000-0000-4000-8000-000000000001";
  e.causal_position = i;
  e.event_type = i % 10 == 9 ? EventType::ConfigChange : EventType::SessionSave;
  e.timestamp_local =
      format_rfc3339(ZonedTime{Timestamp{1'700'000'000 + static_cast<std::int64_t>(i) * 60, 0}, 0});
  e.entry_hash = std::string(64, 'a');
  if (e.event_type == EventType::SessionSave) {
    for (int k = 0; k < 2; ++k) {
      ContentReference r;
      r.byte_size = 123456789;
      r.storage = ContentStorage{k == 0 ? "blob_store" : "local_only",
                                 k == 0 ? "Long Road.rpp" : "Bounces/Long Road mix.wav"};
      e.content_refs.push_back(r);
    }
    e.notes = "Vocal comp, second verse; bass re-amped";
  }
  return e;
}

// Six takes, each covering 20,000 files: the history rows' file lines and
// hovers, and the covered-files block, are built from every one of them.
constexpr std::size_t kWideTakes = 6;
constexpr std::size_t kWideTakeFiles = 20'000;

const ProjectState& state_of(std::size_t entries, std::size_t files_per_take = 0) {
  static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<ProjectState>> states;
  auto& slot = states[{entries, files_per_take}];
  if (!slot) {
    slot = std::make_unique<ProjectState>();
    slot->paths.folder = kFolder;
    slot->manifest.work_id = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718";
    slot->manifest.title = "Long Road";
    slot->manifest.created_at = "2023-11-14T23:13:20+01:00";
    Contributor c;
    c.contributor_id = "c0000000-0000-4000-8000-000000000001";
    c.display_name = "Ada";
    slot->manifest.contributors.push_back(c);
    for (std::size_t i = 0; i < entries; ++i) {
      LedgerEntry e = bench_entry(i);
      if (files_per_take > 0) {
        e.event_type = EventType::SessionSave;
        e.content_refs.clear();
        for (std::size_t k = 0; k < files_per_take; ++k) {
          ContentReference r;
          r.byte_size = 4'000'000 + k;
          r.storage = ContentStorage{"local_only", "Bounces/bounce " + std::to_string(k) + ".wav"};
          e.content_refs.push_back(r);
        }
      }
      slot->ledger.entries.push_back(std::move(e));
    }
    slot->manifest.current_sequence = entries;
    if (entries > 0) slot->manifest.current_head_hash = slot->ledger.entries.back().entry_hash;
  }
  return *slot;
}

ImGuiWindow* history_window() {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (std::string_view(w->Name).find("##session-history") != std::string_view::npos) return w;
  }
  return nullptr;
}

void BM_SessionPageFrame(benchmark::State& state, std::size_t entries, bool middle,
                         std::size_t files_per_take = 0) {
  ImGuiContext* ctx = bench::headless_context();
  std::unique_ptr<App> app = bench::app_without_files();
  app->overview_summary.emplace();
  app->page = Page::session(kFolder);
  app->session_state = state_of(entries, files_per_take);
  ++app->session_generation;
  app->loaded_session_folder = kFolder;
  app->session_state_folder = kFolder;
  app->key_presence = kKeyPresent;
  app->status = StatusLine{"History looks good \u2014 all verified.", true, std::nullopt};
  app->status_from_session_job = true;
  ImGui::GetIO().MousePos = ImVec2(600, 600);  // over the history
  // The first frames derive the view and settle the layout.
  for (int i = 0; i < 3; ++i) bench::app_frame(*app);
  if (middle) {
    if (ImGuiWindow* w = history_window()) ImGui::SetScrollY(w, w->ScrollMax.y / 2);
    for (int i = 0; i < 3; ++i) bench::app_frame(*app);
  }
  for (auto _ : state) {
    bench::app_frame(*app);
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  if (ImGuiWindow* w = history_window()) state.counters["scroll_y"] = w->Scroll.y;
  app.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK_CAPTURE(BM_SessionPageFrame, top_100, 100, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPageFrame, middle_100, 100, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPageFrame, top_10000, 10000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPageFrame, middle_10000, 10000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPageFrame, top_100000, 100000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPageFrame, middle_100000, 100000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPageFrame, wide_takes, kWideTakes, false, kWideTakeFiles)
    ->Unit(benchmark::kMicrosecond);

void BM_BuildSessionView(benchmark::State& state) {
  const ProjectState& s = state_of(static_cast<std::size_t>(state.range(0)));
  std::uint64_t generation = 0;
  for (auto _ : state) {
    SessionView view = build_session_view(s, kFolder, ++generation);
    benchmark::DoNotOptimize(view.rows.data());
  }
}
BENCHMARK(BM_BuildSessionView)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// 2,000 audio files: 500 in the session folder and 500 in each of three
// audio subfolders, plus project files and a folder that doesn't count.
std::filesystem::path make_audio_folder() {
  const std::filesystem::path root = bench::make_bench_folder("audio_bench");
  const char* folders[] = {"", "Bounces", "Renders", "Stems"};
  for (const char* sub : folders) {
    const auto dir = root / sub;
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 500; ++i)
      std::ofstream(dir / ("take " + std::to_string(i) + ".wav")) << "x";
  }
  std::filesystem::create_directories(root / "Audio");
  for (int i = 0; i < 500; ++i) std::ofstream(root / "Audio" / (std::to_string(i) + ".wav")) << "x";
  std::ofstream(root / "Long Road.rpp") << "x";
  return root;
}

void BM_ChangedAudioScan(benchmark::State& state) {
  static const std::filesystem::path root = make_audio_folder();
  // A take older than every file: all 2,000 count.
  const std::optional<Timestamp> since = Timestamp{1'000'000'000, 0};
  std::size_t found = 0;
  for (auto _ : state) {
    found = find_changed_audio_files(root, since).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_ChangedAudioScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : bench::FrameBudgetReporter {
    std::string note(const std::string& name) override {
      return name.rfind("BM_SessionPageFrame", 0) == 0 ? " (goal at most 0.12)" : "";
    }
  } reporter;
  bench::run_frame_benchmarks(reporter);
  return 0;
}
