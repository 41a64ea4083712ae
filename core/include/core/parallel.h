#pragma once
// Work spread over a few threads that one call starts and joins before it
// returns: nothing outlives the call.

#include <cstddef>
#include <functional>

namespace kestrove {

// How many threads `items` pieces of work are worth when each thread should
// have at least `min_per_thread` of them: from 1 (no thread besides the
// caller's) up to `max_threads`, or the machine's hardware_concurrency when
// `max_threads` is 0.
unsigned thread_count_for(std::size_t items, std::size_t min_per_thread, unsigned max_threads = 0);

// Runs `work` on up to `threads` threads at once, the caller's own among
// them, and returns once every one has finished. Helper threads come from an
// allowance the whole process shares (hardware_concurrency - 1 at once): a
// call made while others hold it gets fewer, down to none. `work` takes its pieces from shared
// state (an atomic counter, say), so that a thread the system can't start
// simply leaves its share to the others. An exception thrown by `work` on any
// thread is thrown again here once all have finished.
void run_on_threads(unsigned threads, const std::function<void()>& work);

}  // namespace kestrove
