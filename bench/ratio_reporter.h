#pragma once
// A console reporter that also keeps each benchmark's adjusted real time, so a
// program can print its figure beside a reference as a ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }

  // The adjusted real time of a benchmark, in its display unit.
  std::optional<double> time(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second <= 0) return std::nullopt;
    return it->second;
  }

  // "ours vs reference: ratio R (reference time / ours; target T)".
  void print_ratio(const std::string& ours, const std::string& reference,
                   const char* target) const {
    auto a = time(ours), b = time(reference);
    if (!a || !b) return;
    std::printf("%s vs %s: ratio %.2f (reference time / ours; target %s)\n", ours.c_str(),
                reference.c_str(), *b / *a, target);
  }

 private:
  std::map<std::string, double> times_;
};

// The machine's load average, which the figures depend on: other builds may
// be running beside the benchmark.
inline void print_load_average(const char* when) {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  std::printf("load average %s: %s %s %s\n", when, one.c_str(), five.c_str(), fifteen.c_str());
  std::fflush(stdout);
}

enum class LoadAverage { Skip, Print };

// Runs the benchmarks the command line selects through `reporter`, then
// flushes the console so that the figures printed next come below the table.
// With LoadAverage::Print the machine's load average is printed before and
// after.
inline void run_benchmarks(RatioReporter& reporter, LoadAverage load = LoadAverage::Skip) {
  if (load == LoadAverage::Print) print_load_average("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  if (load == LoadAverage::Print) print_load_average("after");
}

}  // namespace kestrove::bench
