#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrove {

unsigned thread_count_for(std::size_t items, std::size_t min_per_thread, unsigned max_threads) {
  unsigned limit = max_threads ? max_threads : std::thread::hardware_concurrency();
  if (limit == 0) limit = 1;
  const std::size_t worth = min_per_thread ? items / min_per_thread : items;
  return static_cast<unsigned>(std::clamp<std::size_t>(worth, 1, limit));
}

namespace {

// Helper threads every caller draws on: at most hardware_concurrency - 1 run
// at once in the whole process, so that callers that already run side by
// side (one per session, say) don't start a crowd each.
std::atomic<int>& spare_threads() {
  static std::atomic<int> spare{
      static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1};
  return spare;
}

// Takes up to `wanted` helper threads from the shared allowance.
unsigned take_spare_threads(unsigned wanted) {
  std::atomic<int>& spare = spare_threads();
  int available = spare.load();
  while (available > 0) {
    const int take = std::min(available, static_cast<int>(wanted));
    if (spare.compare_exchange_weak(available, available - take))
      return static_cast<unsigned>(take);
  }
  return 0;
}

}  // namespace

void run_on_threads(unsigned threads, const std::function<void()>& work) {
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  const unsigned allowed = threads > 1 ? take_spare_threads(threads - 1) : 0;
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(allowed);
    for (unsigned k = 0; k < allowed; ++k) helpers.emplace_back(guarded);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones running share the work.
  } catch (const std::bad_alloc&) {
  }
  guarded();
  for (auto& t : helpers) t.join();
  spare_threads().fetch_add(static_cast<int>(allowed));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kestrove
