#include "core/parallel.h"

#include <algorithm>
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
  std::vector<std::thread> helpers;
  if (threads > 1) {
    try {
      helpers.reserve(threads - 1);
      for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(guarded);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running share the work.
    } catch (const std::bad_alloc&) {
    }
  }
  guarded();
  for (auto& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kestrove
