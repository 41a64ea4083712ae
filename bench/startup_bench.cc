// The program with a store of 100 sessions × 1,000 signed takes:
//  * start-up of `quillcast` itself in a real X window (run under
//    scripts/test-env, which starts Xvfb), watched from outside through its
//    item log (QC_TEST_ITEM_LOG: the program replaces the file after every
//    frame whose items changed). Four moments, each from the program's
//    start:
//      - first frame: the log appears;
//      - sessions listed: the sidebar shows its rows (the registry is read by
//        a worker after the first frame);
//      - take counts: each row on screen shows its take count (the folder
//        checks, read by workers);
//      - overview figures: the overview's tiles (every session's history is
//        read by a worker for them).
//    With an empty store the sidebar's note that no session is tracked
//    stands for its rows and their take counts.
//    Each beside the same moment with an empty store (the reference; ratio =
//    ours / reference), the median of five starts each. Before the timed
//    starts, one start checks that the store shows as 100 healthy sessions
//    (the sidebar scrolled to its end lists the 100th, with its takes) and
//    warms the caches; one with the empty store does the same for it.
//  * frame time of each page, headless (the toolkit context with the
//    program's fonts, no renderer, one update_app_frame + Render per
//    iteration) with the App reading that store, the sidebar listing its 100
//    sessions: the overview, a session's page (1,000 takes, verified), the
//    all-sessions page and the settings page. Reference: the 60 Hz frame
//    budget (16.67 ms); the ratio is time / budget, the goal 2 ms (0.12).
//
// Everything the program reads and writes (store, home, settings, cache)
// lives in folders of the benchmark's own in $QC_BENCH_DIR (default: the
// system's temporary folder), removed at the end.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "app/frame.h"
#include "headless_app.h"
#include "item_log_reader.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using namespace kestrove::gui;
using testing::LoggedItem;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 100;
constexpr std::uint64_t kTakes = 1'000;
constexpr int kStarts = 5;
constexpr auto kPatience = std::chrono::seconds(60);
constexpr double kGoalRatio = 0.12;

bench::StoreOfSessions* g_store = nullptr;
fs::path g_dir;  // home, settings, cache, the empty store and the item log
// Why the start-up can't be timed; empty when it can.
std::string g_startup_problem;

fs::path empty_store() { return g_dir / "empty-store"; }
fs::path log_file() { return g_dir / "item-log"; }

// ---------------------------------------------------------------------------
// The program, started and watched

// The moments of a start, in the order they come.
enum Moment { kFirstFrame, kRowsListed, kTakeCounts, kOverview, kMoments };
struct MomentText {
  const char* counter;  // in the table, in ms
  const char* line;     // the figure's line after the table
  const char* awaited;  // when it does not come
};
constexpr MomentText kMomentTexts[kMoments] = {
    {"first_frame_ms", "start-up to the first frame", "the first frame"},
    {"rows_ms", "start-up until the sidebar lists the sessions", "the sidebar's rows"},
    {"take_counts_ms", "start-up until the sidebar's rows show their take counts",
     "the sidebar's take counts"},
    {"overview_ms", "start-up until the overview shows its figures", "the overview's figures"},
};

// What the item log of the last frame shows.
struct Seen {
  std::array<bool, kMoments> shown{};
  std::vector<LoggedItem> items;
};

bool in_sidebar(const LoggedItem& i) { return i.max_x <= kSidebarWidth; }
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}
std::string takes_text() { return std::to_string(kTakes) + " takes"; }

// With an empty store, the sidebar's note that nothing is tracked stands for
// its rows and their take counts.
Seen look_at(std::vector<LoggedItem> items, bool empty) {
  Seen seen;
  seen.shown[kFirstFrame] = true;
  int rows = 0, counted = 0;
  bool empty_note = false;
  for (const LoggedItem& i : items) {
    if (!in_sidebar(i)) {
      if (i.kind == "label" && i.text == "SESSIONS TRACKED") seen.shown[kOverview] = true;
      continue;
    }
    if (i.kind == "row" && i.id == "session-row" && i.visible) ++rows;
    if (i.kind == "label" && starts_with(i.text, takes_text())) ++counted;
    if (i.kind == "label" && i.text == "No sessions tracked yet.") empty_note = true;
  }
  seen.shown[kRowsListed] = empty ? empty_note : rows > 0;
  seen.shown[kTakeCounts] = empty ? empty_note : rows > 0 && counted >= rows;
  seen.items = std::move(items);
  return seen;
}

// The log as it is now, read again only when the file was replaced.
class LogWatch {
 public:
  explicit LogWatch(bool empty) : empty_(empty) {}
  // True when the log changed since the last look.
  bool look() {
    struct stat st;
    if (::stat(log_file().c_str(), &st) != 0) return false;
    const Stamp stamp{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (stamp_ == stamp) return false;
    stamp_ = stamp;
    std::ifstream in(log_file(), std::ios::binary);
    last_ = look_at(testing::parse_item_log(std::string(std::istreambuf_iterator<char>(in), {})),
                    empty_);
    return true;
  }
  const Seen& seen() const { return last_; }

 private:
  using Stamp = std::tuple<ino_t, off_t, time_t, long>;
  bool empty_;
  std::optional<Stamp> stamp_;
  Seen last_;
};

// The program started with the benchmark's own folders and the store given.
pid_t start_quillcast(const fs::path& store) {
  std::error_code ec;
  fs::remove(log_file(), ec);
  return bench::start_program(QC_QUILLCAST_PATH, {{"HOME", (g_dir / "home").string()},
                                                  {"XDG_CONFIG_HOME", (g_dir / "config").string()},
                                                  {"XDG_CACHE_HOME", (g_dir / "cache").string()},
                                                  {"XDG_DATA_HOME", (g_dir / "data").string()},
                                                  {"KESTROVE_HOME", store.string()},
                                                  {"QC_TEST_ITEM_LOG", log_file().string()},
                                                  {"QC_TEST_COMMANDS", ""},
                                                  {"QC_FILE_DIALOG_ANSWERS", ""}});
}

// Seconds from the start to each moment.
using Moments = std::array<double, kMoments>;

// Watches the log from `started` until every moment has come; fails with a
// text naming what did not come within kPatience.
std::variant<Moments, std::string> watch(Clock::time_point started, bool empty) {
  LogWatch log(empty);
  std::array<std::optional<double>, kMoments> at;
  for (int m = 0; m < kMoments; ++m) {
    while (!at[m]) {
      const auto now = Clock::now();
      if (now - started > kPatience) {
        return fmt::format("waited {} s for {}", kPatience.count(), kMomentTexts[m].awaited);
      }
      if (log.look()) {
        const double t = std::chrono::duration<double>(now - started).count();
        for (int k = 0; k < kMoments; ++k) {
          if (!at[k] && log.seen().shown[k]) at[k] = t;
        }
      }
      if (!at[m]) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Moments out;
  for (int m = 0; m < kMoments; ++m) out[m] = *at[m];
  return out;
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Checks what a start with the full store shows: the overview counting every
// session, and the sidebar, turned through from its top to its end, listing
// every one of them, each row shown with its take count, none as moved.
// Empty when all is well, else what was wrong.
std::string check_full_store(pid_t pid) {
  auto moments = watch(Clock::now(), false);
  if (auto* problem = std::get_if<std::string>(&moments)) return *problem;
  LogWatch log(false);
  log.look();
  const bool counted_all =
      std::any_of(log.seen().items.begin(), log.seen().items.end(), [](const LoggedItem& i) {
        return !in_sidebar(i) && i.kind == "label" && i.text == std::to_string(kSessions);
      });
  if (!counted_all) return fmt::format("the overview does not count {} sessions", kSessions);

  const std::string window =
      command_output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                     " --name '^Quillcast$' 2>/dev/null | head -n1");
  if (window.empty()) return "the program's window was not found";
  std::set<std::string> listed;
  const std::string& last = g_store->rows.back().project_path;
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    // Each look: the rows on screen, all with their take counts.
    for (const LoggedItem& i : log.seen().items) {
      if (!in_sidebar(i)) continue;
      if (i.kind == "label" && i.text == "Folder moved") return i.text + " shows in the sidebar";
      if (i.kind == "row" && i.id == "session-row" && i.visible && log.seen().shown[kTakeCounts]) {
        listed.insert(i.text);
      }
    }
    if (listed.count(last) != 0) break;
    if (Clock::now() > deadline) {
      return fmt::format("the sidebar, turned through, did not list {} with its takes", last);
    }
    // The mouse wheel, four notches (less than the list's height) toward its
    // end, over the sidebar.
    if (bench::program_status({"xdotool", "mousemove", "--window", window, "118", "400"}) != 0 ||
        bench::program_status({"xdotool", "click", "--repeat", "4", "--delay", "10", "5"}) != 0) {
      return "xdotool could not turn the mouse wheel";
    }
    // Until the rows that came into view show their take counts.
    const auto moved = Clock::now();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      log.look();
    } while (!log.seen().shown[kTakeCounts] && Clock::now() - moved < std::chrono::seconds(5));
  }
  std::set<std::string> registered;
  for (const RegistryEntry& row : g_store->rows) registered.insert(row.project_path);
  if (listed != registered) {
    return fmt::format("the sidebar listed {} sessions with their takes, not the {} registered",
                       listed.size(), registered.size());
  }
  return {};
}

// One start of the program, watched; stopped again.
std::variant<Moments, std::string> one_start(bool empty) {
  const auto started = Clock::now();
  const pid_t pid = start_quillcast(empty ? empty_store() : g_store->store);
  if (pid < 0) return std::string("could not start " QC_QUILLCAST_PATH);
  auto moments = watch(started, empty);
  bench::stop_program(pid);
  return moments;
}

// The untimed starts: the check of the full store, then one with the empty
// store. Sets g_startup_problem when the start-up can't be timed.
void prepare_startup() {
  if (std::getenv("DISPLAY") == nullptr) {
    g_startup_problem = "no X display (run under scripts/test-env)";
    return;
  }
  const pid_t pid = start_quillcast(g_store->store);
  if (pid < 0) {
    g_startup_problem = "could not start " QC_QUILLCAST_PATH;
    return;
  }
  const std::string problem = check_full_store(pid);
  bench::stop_program(pid);
  if (!problem.empty()) {
    g_startup_problem = "the store did not show as expected: " + problem;
    return;
  }
  std::printf(
      "checked: the program's sidebar, turned through from top to end, lists all %d sessions, "
      "each with its %llu takes, none moved; its overview counts %d sessions\n",
      kSessions, static_cast<unsigned long long>(kTakes), kSessions);
  std::fflush(stdout);
  auto empty = one_start(true);
  if (auto* p = std::get_if<std::string>(&empty)) g_startup_problem = "empty store: " + *p;
}

void BM_Startup(benchmark::State& state, bool empty) {
  for (auto _ : state) {
    auto moments = one_start(empty);
    if (auto* problem = std::get_if<std::string>(&moments)) {
      state.SkipWithError(problem->c_str());
      break;
    }
    const Moments& m = std::get<Moments>(moments);
    state.SetIterationTime(m[kFirstFrame]);
    for (int k = 0; k < kMoments; ++k) state.counters[kMomentTexts[k].counter] = m[k] * 1000;
  }
}

// The start-up cases, registered once the untimed starts went well.
void register_startup() {
  for (const auto& [name, empty] :
       {std::pair{"BM_Startup/store_100x1000", false}, std::pair{"BM_Startup/empty_store", true}}) {
    benchmark::RegisterBenchmark(name, BM_Startup, empty)
        ->Iterations(1)
        ->Repetitions(kStarts)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// ---------------------------------------------------------------------------
// Frames of each page, headless, with the App reading the store

enum class PageKind { Overview, Session, AllSessions, Settings };

void BM_PageFrame(benchmark::State& state, PageKind kind) {
  Page page;
  switch (kind) {
    case PageKind::Overview:
      page = Page::overview();
      break;
    case PageKind::Session:
      page = Page::session(g_store->rows.front().project_path);
      break;
    case PageKind::AllSessions:
      page = Page::all_sessions();
      break;
    case PageKind::Settings:
      page = Page::settings();
      break;
  }
  bench::StoreWindow window(page, ImVec2(600, 500));  // the pointer over the page
  App& app = window.app();
  const std::vector<RegistryEntry>* listed = app.registered_sessions.sessions();
  if (!window.settled() || listed == nullptr || listed->size() != kSessions) {
    state.SkipWithError("the store's sessions did not all arrive within a minute");
    return;
  }
  if (kind == PageKind::Session) {
    const auto* loaded = std::get_if<ProjectState>(&app.session_state);
    if (loaded == nullptr || loaded->ledger.entries.size() != kTakes) {
      state.SkipWithError("the session's history did not load");
      return;
    }
    if (!app.status || !app.status->success) {
      state.SkipWithError("the session's history did not verify");
      return;
    }
    // The signing key as on the machine that signed: present.
    app.key_presence = kKeyPresent;
    for (int i = 0; i < 3; ++i) window.frame();
  }
  for (auto _ : state) {
    window.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["sessions_listed"] = static_cast<double>(listed->size());
}
BENCHMARK_CAPTURE(BM_PageFrame, overview, PageKind::Overview)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageFrame, session_1000_takes, PageKind::Session)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageFrame, all_sessions, PageKind::AllSessions)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageFrame, settings, PageKind::Settings)->Unit(benchmark::kMicrosecond);

// Prints each page's frame beside the budget, and keeps the median start-up
// moments for the lines printed after the table.
struct Reporter : bench::FrameBudgetReporter {
  std::map<std::string, std::map<std::string, double>> startup;  // case → counter → ms

  void print_figure(const Run& run) override {
    const std::string name = run.benchmark_name();
    if (name.rfind("BM_Startup/", 0) != 0) {
      print_budget_line(run, fmt::format(" (goal {:.2f} or less)", kGoalRatio));
      return;
    }
    if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") return;
    const std::string which = name.substr(11, name.find('/', 11) - 11);
    for (const auto& [counter, value] : run.counters) startup[which][counter] = value.value;
  }

  void print_startup() const {
    const auto full = startup.find("store_100x1000");
    const auto empty = startup.find("empty_store");
    if (full == startup.end() || empty == startup.end()) return;
    for (const MomentText& moment : kMomentTexts) {
      const double ours = full->second.at(moment.counter);
      const double reference = empty->second.at(moment.counter);
      std::printf(
          "%s, %d sessions x %llu takes: %.1f ms; empty store (reference) %.1f ms; ratio %.2f "
          "(ours / reference; median of %d starts)\n",
          moment.line, kSessions, static_cast<unsigned long long>(kTakes), ours, reference,
          ours / reference, kStarts);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_store = bench::make_store_of_sessions("startup_bench", kSessions, kTakes);
  g_dir = bench::make_bench_folder("startup_bench_home");
  for (const char* sub : {"home", "config", "cache", "data", "empty-store"}) {
    fs::create_directories(g_dir / sub);
  }
  prepare_startup();
  if (g_startup_problem.empty()) {
    register_startup();
  } else {
    std::printf("start-up not timed: %s\n", g_startup_problem.c_str());
  }
  bench::print_load_average("before");
  Reporter reporter;
  bench::run_frame_benchmarks(reporter);
  bench::print_load_average("after");
  reporter.print_startup();
  delete g_store;
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
