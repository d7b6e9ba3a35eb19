#include "pipeline/chunk_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "host/host.hpp"

namespace reconv {
namespace {

// With chunks of 1 MiB a hand-over costs little, and the work of the node file's records
// bounds the loop. For the converter two workers leave the main thread waiting for them,
// three keep up with it, more only add wake-ups and traffic between caches (measured on
// 15 cores: three beat two by 3 to 6 % at 512 MiB and 1 GiB, four no better than three;
// one beats none on two cores).
constexpr std::size_t kMaxWorkers = 3;
// Chunks in the ring beside those the workers work on: the one the main thread fills or
// takes back. A chunk's work takes less time than the main thread's reads and writes of
// one, so the oldest is done by the time the main thread comes back for it; more slots
// only cost memory, whose first touch costs a page fault per page (measured at 64 MiB:
// three slots within the noise of four, with 2 MiB less).
constexpr std::size_t kSpareSlots = 1;

// How long the main thread looks for the oldest chunk's end before it sleeps: a few
// microseconds. Longer spins cost more than they save where cores share their units.
constexpr int kSpins = ChunkPipeline::kShortSpin;
// A main thread asleep wakes this often to see whether a worker met a processor exception
// (its handler can set a flag, but cannot wake anyone).
constexpr std::chrono::milliseconds kExceptionPoll{2};

void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

std::size_t ChunkPipeline::workers_for_this_machine() noexcept {
    const std::size_t cores = host::usable_cores();
    return cores <= 1 ? 0 : std::min(cores - 1, kMaxWorkers);
}

std::size_t ChunkPipeline::records_per_chunk(std::size_t most, std::uint64_t records) noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max<std::uint64_t>(1, records)));
}

ChunkPipeline::ChunkPipeline(std::uint64_t records, std::size_t records_per_chunk, std::size_t workers, int spins)
    // A file of one chunk is done before a thread would have started: one worker for
    // every two whole chunks at most.
    : workers_wanted_(std::min<std::uint64_t>(workers, records / records_per_chunk / 2)),
      // With no worker the main thread works each chunk as it is filled, and one is enough.
      slots_(workers_wanted_ == 0 ? 1 : workers_wanted_ + kSpareSlots),
      spins_(spins),
      done_(std::make_unique<std::atomic<bool>[]>(slots_)) {}

void ChunkPipeline::run(Steps& steps) {
    steps_ = &steps;
    start_workers();
    // However the loop ends, no worker outlives it: the steps' memory is theirs until then.
    struct WorkersStopped {
        ChunkPipeline& pipeline;
        ~WorkersStopped() { pipeline.stop_workers(); }
    } stopped{*this};
    fatal::HeldFailure failure;
    bool last_chunk = false;
    while (!last_chunk && !failure) {
        if (published_.load() - taken_back_ == slots_ && !take_back_oldest()) return;
        const std::size_t slot = published_.load() % slots_;
        if (!steps.fill(slot, failure, last_chunk)) break;
        publish(slot);
    }
    while (taken_back_ < published_.load())
        if (!take_back_oldest()) return;
    // Every chunk before the failed read is handed on.
    if (failure) failure.raise();
}

void ChunkPipeline::start_workers() {
    workers_.reserve(workers_wanted_);
    for (std::size_t i = 0; i < workers_wanted_; ++i) {
        // Where the host gives no more threads (a user at the limit of its processes), the
        // threads already started do the work, or the main thread alone.
        ++running_;
        try {
            workers_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error&) {
            --running_;
            break;
        }
    }
}

void ChunkPipeline::stop_workers() noexcept {
    stopping_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    work_waiting_.notify_all();
    // A worker that met a processor exception never ends: its exception ends the program.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (running_.load() != 0) {
            if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
            chunk_done_.wait_for(lock, kExceptionPoll);
        }
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void ChunkPipeline::publish(std::size_t slot) {
    if (workers_.empty()) {
        steps_->work(slot);
        done_[slot].store(true);
        published_.store(published_.load() + 1);
        return;
    }
    done_[slot].store(false);
    const std::uint64_t published = published_.load() + 1;
    published_.store(published);
    // A worker that is awake takes the next chunk before it sleeps: another is woken only
    // when the chunks waiting outnumber the workers awake.
    const std::size_t sleeping = sleeping_.load();
    if (sleeping > 0 && published - started_.load() > workers_.size() - sleeping) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        work_waiting_.notify_one();
    }
}

// Hands on the oldest chunk not yet taken back, once its work is done; until then the
// main thread, which can fill no chunk before it, works chunks itself (see claim_for_main).
bool ChunkPipeline::take_back_oldest() {
    const std::size_t slot = taken_back_ % slots_;
    if (!workers_.empty()) {
        std::uint64_t index = 0;
        while (!done_[slot].load() && claim_for_main(index)) {
            steps_->work(index % slots_);
            done_[index % slots_].store(true);
        }
        wait_until_done(slot);
    }
    ++taken_back_;
    return steps_->take_back(slot);
}

// A chunk for the main thread to work while it waits for the oldest. Where no worker has
// taken the oldest, none has taken any behind it: they are asleep or waking, and the main
// thread works it rather than wait for one. Beside a single worker (two cores) the main
// thread also works those behind it that the worker has not taken, as the other half of
// the machine: measured at 512 MiB, 0.90 of the time without it for the scanner and 0.93
// for the converter. Beside more workers it does not: they keep up, and a chunk it works
// holds back the next fill by as long (1.09 for the scanner on 15 cores).
bool ChunkPipeline::claim_for_main(std::uint64_t& index) noexcept {
    if (workers_.size() == 1) return claim(index);
    std::uint64_t oldest = taken_back_;
    index = oldest;
    return started_.compare_exchange_strong(oldest, oldest + 1);
}

bool ChunkPipeline::claim(std::uint64_t& index) noexcept {
    std::uint64_t next = started_.load();
    while (next < published_.load())
        if (started_.compare_exchange_weak(next, next + 1)) {
            index = next;
            return true;
        }
    return false;
}

void ChunkPipeline::worker_loop() {
    host::prepare_thread();
    for (;;) {
        std::uint64_t index = 0;
        // A spin first: the next chunk mostly comes within it, and sleeping and being woken
        // would cost the main thread more than the chunk's work.
        bool claimed = false;
        for (int spin = 0; spin < spins_ && !claimed && !stopping_.load(); ++spin) {
            claimed = claim(index);
            if (!claimed) pause();
        }
        if (!claimed) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeping_;
            work_waiting_.wait(lock, [this] { return stopping_.load() || started_.load() < published_.load(); });
            --sleeping_;
            if (!stopping_.load()) continue;
            // The last to end wakes the main thread waiting for the workers' end.
            if (--running_ == 0) chunk_done_.notify_one();
            return;
        }
        const std::size_t slot = index % slots_;
        steps_->work(slot);
        done_[slot].store(true);
        if (main_sleeping_.load()) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            chunk_done_.notify_one();
        }
    }
}

void ChunkPipeline::wait_until_done(std::size_t slot) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (done_[slot].load()) return;
        pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    main_sleeping_.store(true);
    while (!done_[slot].load()) {
        if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
        chunk_done_.wait_for(lock, kExceptionPoll);
    }
    main_sleeping_.store(false);
}

}  // namespace reconv
