#include "pipeline/worker_threads.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/host.hpp"

namespace reconv {
namespace {

class WorkerThreads {
public:
    std::size_t serve(void (*loop)(void*), void* context, std::size_t wanted, std::atomic<std::size_t>& running) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The threads are born with the break signals held: none ever takes one.
        std::optional<host::BreakSignalsHeld> while_started;
        if (threads_.size() < wanted) while_started.emplace();
        while (threads_.size() < wanted) {
            try {
                threads_.emplace_back([this, index = threads_.size(), seen = round_] { run(index, seen); });
            } catch (const std::system_error&) {
                break;
            }
        }
        const std::size_t served = std::min(wanted, threads_.size());
        running.store(served);
        // A loop that none serves wakes none of them.
        if (served == 0) return 0;
        loop_ = loop;
        context_ = context;
        wanted_ = served;
        ++round_;
        loop_changed_.notify_all();
        return served;
    }

private:
    // Thread `index`, started while round `seen` stood: each later round that wants it.
    // A round waits for every thread it wants to end its loop before the next one comes,
    // so a thread that wakes late still finds the round it was wanted for.
    void run(std::size_t index, std::uint64_t seen) {
        host::prepare_thread();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            loop_changed_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (index >= wanted_) continue;
            void (*const loop)(void*) = loop_;
            void* const context = context_;
            lock.unlock();
            loop(context);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable loop_changed_;
    std::uint64_t round_ = 0;
    void (*loop_)(void*) = nullptr;
    void* context_ = nullptr;
    std::size_t wanted_ = 0;
    std::vector<std::thread> threads_;  // never joined: they wait for the next loop to the program's end
};

}  // namespace

std::size_t serve_on_worker_threads(void (*loop)(void*), void* context, std::size_t wanted,
                                    std::atomic<std::size_t>& running) {
    // Never destroyed: its threads outlive every loop, to the program's end.
    static WorkerThreads& threads = *new WorkerThreads;
    return threads.serve(loop, context, wanted, running);
}

}  // namespace reconv
