#include "pipeline/chunk_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "host/host.hpp"
#include "pipeline/worker_threads.hpp"

namespace reconv {
namespace {

// With chunks of 1 MiB a hand-over costs little, and the work of the node file's records
// bounds the loop. For the converter two workers leave the main thread waiting for them,
// three keep up with it, more only add wake-ups and traffic between caches (measured on
// 15 cores: three beat two by 3 to 6 % at 512 MiB and 1 GiB, four no better than three;
// one beats none on two cores).
constexpr std::size_t kMaxWorkers = 3;
// Where nothing is written (a dry run), the work bounds the loop, and the main thread's
// reads keep up with more workers: measured at 512 MiB with the files in the cache, 1.65,
// 1.37, 1.31, 1.29 and 1.44 times a plain read of the files with 3, 5, 8, 11 and 14.
constexpr std::size_t kMaxWorkersForWork = 8;
// Chunks in the ring beside those the workers work on: the one the main thread fills or
// takes back. A chunk's work takes less time than the main thread's reads and writes of
// one, so the oldest is done by the time the main thread comes back for it; more slots
// only cost memory, whose first touch costs a page fault per page (measured at 64 MiB:
// three slots within the noise of four, with 2 MiB less).
constexpr std::size_t kSpareSlots = 1;
// And with a reader, those it fills ahead while the main thread hands chunks on: the
// reader, the workers and the writes each take their own time over a chunk, and without
// room to run ahead each waits for the slowest (measured at 512 MiB on xfs: 1.29, 1.19,
// 1.16 and 1.16 times the durable-copy floor with one, two, three and four).
constexpr std::size_t kReaderSlots = 3;
// The reader needs a core of its own: beside one worker (two cores) the three threads
// take turns, and an installation of 64 MiB took 5 to 7 % longer with the reader.
constexpr std::size_t kWorkersForAReader = 2;

// How long the main thread and the reader look for what they wait for (the oldest chunk's
// end, the next chunk, a free slot) before they sleep: a few microseconds. Longer spins
// cost more than they save where cores share their units.
constexpr int kSpins = ChunkPipeline::kShortSpin;
// What became of a slot before its first chunk.
enum SlotState : int { kUntouched, kBeingPrepared, kReady };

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

std::size_t ChunkPipeline::workers_for_this_machine(Bound bound) noexcept {
    const std::size_t cores = host::usable_cores();
    return cores <= 1 ? 0 : std::min(cores - 1, bound == Bound::writes ? kMaxWorkers : kMaxWorkersForWork);
}

std::size_t ChunkPipeline::records_per_chunk(std::size_t most, std::uint64_t records) noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, std::max<std::uint64_t>(1, records)));
}

ChunkPipeline::ChunkPipeline(std::uint64_t records, std::size_t records_per_chunk, std::size_t workers, Reading reading,
                             int spins)
    // A file of one chunk is done before a thread would have started: one worker for
    // every two whole chunks at most.
    : workers_wanted_(std::min<std::uint64_t>(workers, records / records_per_chunk / 2)),
      reader_wanted_(reading == Reading::beside_the_hand_on && workers_wanted_ >= kWorkersForAReader),
      // With no worker the main thread works each chunk as it is filled, and one is enough.
      slots_(workers_wanted_ == 0 ? 1 : workers_wanted_ + kSpareSlots + (reader_wanted_ ? kReaderSlots : 0)),
      spins_(spins),
      done_(std::make_unique<std::atomic<bool>[]>(slots_)),
      slot_state_(std::make_unique<std::atomic<int>[]>(slots_)) {}

void ChunkPipeline::run(Steps& steps) {
    steps_ = &steps;
    start_workers();
    // However the loop ends, neither the reader nor a worker outlives it: the steps' memory
    // is theirs until then.
    struct ThreadsStopped {
        ChunkPipeline& pipeline;
        ~ThreadsStopped() {
            pipeline.stop_reader();
            pipeline.stop_workers();
        }
    } stopped{*this};
    bool reader_to_start = reader_wanted_ && workers_ != 0;
    fatal::HeldFailure failure;
    bool last_chunk = false;
    while (!last_chunk && !failure) {
        if (published_.load() - taken_back_.load() == slots_ && !take_back_oldest()) return;
        const std::size_t slot = published_.load() % slots_;
        claim_for_filling(slot);
        if (!steps.fill(slot, failure, last_chunk)) break;
        publish(slot);
        // The reader reads from the second chunk on: its start, which can wait for a core,
        // goes beside the first chunk's work. Where the host gives no thread for it, the
        // main thread reads as well.
        if (std::exchange(reader_to_start, false) && !last_chunk && !failure) {
            try {
                // Born with the break signals held, as every thread is: it never takes one.
                const host::BreakSignalsHeld while_started;
                reader_ = std::thread([this] { reader_loop(); });
            } catch (const std::system_error&) {
            }
            if (reader_.joinable()) return run_beside_reader();
        }
    }
    while (taken_back_.load() < published_.load())
        if (!take_back_oldest()) return;
    // Every chunk before the failed read is handed on.
    if (failure) failure.raise();
}

// The main thread beside the reader: each chunk handed on once the reader has published
// it and its work is done, up to the last the reader published or a take_back() that
// ends the loop; then the reader's failed read, if any.
void ChunkPipeline::run_beside_reader() {
    while (wait_for_published())
        if (!take_back_oldest()) return;
    if (read_failure_) read_failure_.raise();
}

// The reader: the chunks in order, each into a slot whose chunk before was handed on, up
// to the last, a failed read, or a slot that is never given back.
void ChunkPipeline::reader_loop() noexcept {
    host::prepare_thread();
    fatal::HeldFailure failure;
    bool last_chunk = false;
    while (!last_chunk && !failure && wait_for_free_slot()) {
        const std::size_t slot = published_.load() % slots_;
        claim_for_filling(slot);
        if (!steps_->fill(slot, failure, last_chunk)) break;
        publish(slot);
    }
    read_failure_ = failure;
    reading_ended_.store(true);
    if (main_sleeping_.load()) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        chunk_done_.notify_one();
    }
}

// True once the slot of the next chunk is free; false where it never will be, as the
// hand-on has ended. Once it has, taken_back_ no longer moves, so the answer depends on
// the data alone, never on how soon the reader looks.
bool ChunkPipeline::wait_for_free_slot() {
    const auto free = [this] { return published_.load() - taken_back_.load() < slots_; };
    const auto settled = [&] { return hand_on_ended_.load() || free(); };
    for (int spin = 0; spin < kSpins && !settled(); ++spin) pause();
    if (!settled()) {
        std::unique_lock<std::mutex> lock(mutex_);
        reader_sleeping_.store(true);
        slot_free_.wait(lock, settled);
        reader_sleeping_.store(false);
    }
    return free();
}

// True once the reader has published the chunk to hand on next; false where it published
// its last before it.
bool ChunkPipeline::wait_for_published() {
    const auto ready = [this] { return taken_back_.load() < published_.load() || reading_ended_.load(); };
    for (int spin = 0; spin < kSpins && !ready(); ++spin) pause();
    if (!ready()) {
        std::unique_lock<std::mutex> lock(mutex_);
        main_sleeping_.store(true);
        while (!ready()) {
            if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
            chunk_done_.wait_for(lock, kExceptionPoll);
        }
        main_sleeping_.store(false);
    }
    return taken_back_.load() < published_.load();
}

void ChunkPipeline::stop_reader() noexcept {
    if (!reader_.joinable()) return;
    hand_on_ended_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    slot_free_.notify_one();
    reader_.join();
}

void ChunkPipeline::start_workers() {
    // Where the host gives fewer threads, those it gave do the work, or the main thread alone.
    workers_ = serve_on_worker_threads([](void* pipeline) { static_cast<ChunkPipeline*>(pipeline)->worker_loop(); },
                                       this, workers_wanted_, running_);
}

void ChunkPipeline::stop_workers() noexcept {
    stopping_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    work_waiting_.notify_all();
    // A worker that met a processor exception never ends: its exception ends the program.
    // The last to end counts itself off and wakes this thread with the mutex held, so that
    // once this thread holds it again, no worker touches anything of this loop.
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_.load() != 0) {
        if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
        chunk_done_.wait_for(lock, kExceptionPoll);
    }
}

void ChunkPipeline::publish(std::size_t slot) {
    if (workers_ == 0) {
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
    if (sleeping > 0 && published - started_.load() > workers_ - sleeping) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        work_waiting_.notify_one();
    }
    // Beside the reader, the main thread may be asleep waiting for this chunk.
    if (main_sleeping_.load()) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        chunk_done_.notify_one();
    }
}

// Hands on the oldest chunk not yet taken back, once its work is done; until then the
// main thread, which can fill no chunk before it, works chunks itself (see claim_for_main).
// Its slot is free again only once it is handed on; where take_back() ends the loop, never.
bool ChunkPipeline::take_back_oldest() {
    const std::size_t slot = taken_back_.load() % slots_;
    if (workers_ != 0) {
        std::uint64_t index = 0;
        while (!done_[slot].load() && claim_for_main(index)) {
            steps_->work(index % slots_);
            done_[index % slots_].store(true);
        }
        wait_until_done(slot);
    }
    if (!steps_->take_back(slot)) {
        hand_on_ended_.store(true);
        if (reader_sleeping_.load()) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            slot_free_.notify_one();
        }
        return false;
    }
    release_oldest();
    return true;
}

void ChunkPipeline::release_oldest() noexcept {
    taken_back_.store(taken_back_.load() + 1);
    if (reader_sleeping_.load()) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        slot_free_.notify_one();
    }
}

// A chunk for the main thread to work while it waits for the oldest. Where no worker has
// taken the oldest, none has taken any behind it: they are asleep or waking, and the main
// thread works it rather than wait for one. Beside a single worker (two cores) the main
// thread also works those behind it that the worker has not taken, as the other half of
// the machine: measured at 512 MiB, 0.90 of the time without it for the scanner and 0.93
// for the converter. Beside more workers it does not: they keep up, and a chunk it works
// holds back the next fill by as long (1.09 for the scanner on 15 cores).
bool ChunkPipeline::claim_for_main(std::uint64_t& index) noexcept {
    if (workers_ == 1) return claim(index);
    std::uint64_t oldest = taken_back_.load();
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

// The slots' memory, before the first chunks: slot 0 is the first to be filled, and the
// workers take the others from the last down, each the first to claim it.
void ChunkPipeline::prepare_slots() noexcept {
    for (std::size_t slot = slots_; slot-- > 1 && !stopping_.load();) {
        int untouched = kUntouched;
        if (!slot_state_[slot].compare_exchange_strong(untouched, kBeingPrepared)) continue;
        steps_->prepare(slot);
        slot_state_[slot].store(kReady);
    }
}

// Before a slot is filled the first time: no worker prepares it from then on, and one
// that is at it has finished.
void ChunkPipeline::claim_for_filling(std::size_t slot) noexcept {
    if (published_.load() >= slots_) return;
    int untouched = kUntouched;
    if (slot_state_[slot].compare_exchange_strong(untouched, kReady)) return;
    while (slot_state_[slot].load() != kReady) pause();
}

void ChunkPipeline::worker_loop() {
    prepare_slots();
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
