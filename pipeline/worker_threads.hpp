// The chunk pipeline's worker threads, started once for the program and kept from one data
// file's loop to the next: starting a file's workers and waiting for their ends took a
// tenth of a millisecond or more for each file, as much as a small file's whole loop. A
// thread serves one loop at a time: it runs the loop's worker function to its end, then
// waits, doing nothing, for the next loop that wants it.
#pragma once

#include <atomic>
#include <cstddef>

namespace reconv {

// Has up to `wanted` of the worker threads each run `loop(context)` once, starting threads
// where there are fewer, and returns how many will: fewer where the host gives no more
// threads (a user at the limit of its processes), none at the least. `running` is that
// number before any of them starts; each counts itself off it at its loop's end, which
// the caller waits for before it serves the next loop. The main thread's alone to call.
std::size_t serve_on_worker_threads(void (*loop)(void*), void* context, std::size_t wanted,
                                    std::atomic<std::size_t>& running);

}  // namespace reconv
