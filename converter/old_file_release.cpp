#include "converter/old_file_release.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/fatal.hpp"

namespace reconv {
namespace {

// A main thread that waits wakes this often to see whether a helper met a processor
// exception (its handler can set a flag, but cannot wake anyone).
constexpr std::chrono::milliseconds kExceptionPoll{2};

// The helper threads started so far, touched by the main thread and, for `running`, by
// the helpers as they end.
struct Helpers {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::vector<std::thread> threads;
};

// Never destroyed: threads still running when the process ends must find it there.
Helpers& helpers() {
    static Helpers* const all = new Helpers;
    return *all;
}

void close_on_helper(host::Handle handle) noexcept {
    host::prepare_thread();
    (void)host::close(handle);
    Helpers& all = helpers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    --all.running;
    all.ended.notify_all();
}

}  // namespace

OldFileRelease::OldFileRelease(host::Handle data, std::uint64_t size) noexcept {
    if (size >= kWorthAHelper) handle_ = host::second_handle(data);
}

OldFileRelease::~OldFileRelease() {
    if (handle_ != host::kNoHandle) (void)host::close(handle_);
}

void OldFileRelease::let_go() noexcept {
    const host::Handle handle = std::exchange(handle_, host::kNoHandle);
    if (handle == host::kNoHandle) return;
    Helpers& all = helpers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    ++all.running;
    // The helper is born with the break signals held: it never takes one.
    const host::BreakSignalsHeld while_started;
    try {
        all.threads.emplace_back(close_on_helper, handle);
    } catch (...) {
        // No thread to be had (a user at the limit of its processes), or no memory for it.
        --all.running;
        (void)host::close(handle);
    }
}

void wait_for_old_file_releases() noexcept {
    Helpers& all = helpers();
    {
        std::unique_lock<std::mutex> lock(all.mutex);
        while (all.running != 0) {
            // A helper that met a processor exception never ends: its exception ends the program.
            if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
            all.ended.wait_for(lock, kExceptionPoll);
        }
    }
    for (std::thread& helper : all.threads) helper.join();
    all.threads.clear();
}

void let_old_files_go(host::Handle directory) noexcept {
    wait_for_old_file_releases();
    (void)host::commit_file_system(directory);
}

}  // namespace reconv
