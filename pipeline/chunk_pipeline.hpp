// A data file's loop in chunks of records, with each chunk's work spread over worker
// threads and its results handed on in record order.
//
// The main thread fills a chunk (reads its records straight into its slot of a ring) and
// publishes it; workers take the published chunks one at a time and do their work on
// them; the main thread takes the chunks back strictly in order and hands on what each
// holds, working chunks itself while it waits for the oldest. So the results leave as
// from a loop of one chunk at a time, whatever the workers' speed, and every file call is
// the main thread's, at points that depend on the data alone: a chunk is filled once the
// oldest of a full ring is taken back, never sooner. A failed read is held until every
// chunk before it has been taken back, so that an earlier failure still comes first.
// Without workers (one core, a file of fewer than two chunks, or a host that gives no
// thread) the main thread works each chunk itself as it is filled, through the same code.
//
// A loop whose hand-on is a write can have its chunks behind the first filled on a reader
// thread of their own instead, beside two workers or more, so that the reads and the writes of the same
// file no longer add up on one thread. Then every read is the reader's and every hand-on
// the main thread's, each in order, and the reads stay those of the loop on one thread: a
// chunk is filled only once the one that held its slot before is taken back, and a chunk
// whose take_back() ends the loop never gives its slot back, so the reader fills exactly
// the chunks that the main thread alone would have filled by then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/fatal.hpp"

namespace reconv {

class ChunkPipeline {
public:
    // What the loop does with one chunk, in the slot it occupies (0 to slots() - 1).
    class Steps {
    public:
        // The main thread: the next chunk into `slot`; false when there is none. A failed
        // read is held in `failure`, and the slot holds the records before it. `last` tells
        // that nothing is to be read behind this chunk.
        virtual bool fill(std::size_t slot, fatal::HeldFailure& failure, bool& last) = 0;
        // A worker, or the main thread where there is none: the chunk's own work, which
        // touches nothing but its slot and what no other thread changes meanwhile.
        virtual void work(std::size_t slot) = 0;
        // The main thread, chunk by chunk in order, each once its work is done: hands its
        // results on. False ends the loop there: nothing more is filled or taken back.
        virtual bool take_back(std::size_t slot) = 0;
        // A worker, before any chunk is in `slot`: gets the memory that filling it writes
        // ready to be written, where that touches nothing another thread uses meanwhile.
        // The first touch of fresh memory costs a page fault per page: paid here, beside
        // the first reads, rather than within them.
        virtual void prepare(std::size_t /*slot*/) noexcept {}

    protected:
        ~Steps() = default;
    };

    // What bounds a loop beside its workers: the main thread's writes of what each chunk
    // holds, which a few workers keep up with, or, where nothing is written, their work.
    enum class Bound { writes, work };

    // Workers for this machine: one per core beside the main thread, up to a small limit
    // where the writes bound the loop and a larger one where the work does; none on a
    // single core.
    static std::size_t workers_for_this_machine(Bound bound = Bound::writes) noexcept;

    // Records in a chunk: `most`, or all of a file that holds fewer (one at least), which
    // then gets buffers of its own size.
    static std::size_t records_per_chunk(std::size_t most, std::uint64_t records) noexcept;

    // Where the chunks are filled: on the main thread, or on a reader thread beside the
    // main thread's hand-on where there are workers enough to give it a core.
    enum class Reading { on_main_thread, beside_the_hand_on };

    // How many times a worker with nothing to do looks for the next chunk, a pause between
    // two looks (some 30 ns), before it sleeps and has to be woken by the main thread: a
    // few microseconds where a chunk's work takes the workers as long as the main thread's
    // reads, so that the next chunk mostly comes within them.
    static constexpr int kShortSpin = 200;

    // A loop over `records` records in chunks of `records_per_chunk`, with up to `workers`
    // worker threads, which look for the next chunk `spins` times before they sleep.
    ChunkPipeline(std::uint64_t records, std::size_t records_per_chunk, std::size_t workers,
                  Reading reading = Reading::on_main_thread, int spins = kShortSpin);
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // The slots of the ring, each the memory of one chunk: one for each worker and one more
    // for the main thread to fill or take back, and with a reader those it fills ahead;
    // one alone without workers.
    std::size_t slots() const noexcept { return slots_; }

    // Fills, works and takes back every chunk in turn, up to the last or to a take_back()
    // that ends the loop; then raises a held read failure. The workers start here, and
    // they have ended when it returns.
    void run(Steps& steps);

private:
    void start_workers();
    void stop_workers() noexcept;
    void run_beside_reader();
    void reader_loop() noexcept;
    bool wait_for_free_slot();
    bool wait_for_published();
    void stop_reader() noexcept;
    bool take_back_oldest();
    void release_oldest() noexcept;
    void publish(std::size_t slot);
    bool claim(std::uint64_t& index) noexcept;
    bool claim_for_main(std::uint64_t& index) noexcept;
    void worker_loop();
    void prepare_slots() noexcept;
    void claim_for_filling(std::size_t slot) noexcept;
    void wait_until_done(std::size_t slot);

    const std::size_t workers_wanted_;
    const bool reader_wanted_;
    const std::size_t slots_;
    const int spins_;
    const std::unique_ptr<std::atomic<bool>[]> done_;  // by slot: its chunk's work is done
    // By slot, before its first chunk: untouched, being prepared by a worker, or ready.
    const std::unique_ptr<std::atomic<int>[]> slot_state_;
    Steps* steps_ = nullptr;

    // Between the threads: counters and flags a thread looks at before it sleeps, and the
    // mutex and condition variables of the sleep.
    std::atomic<std::uint64_t> published_ = 0;  // chunks handed to the workers
    std::atomic<std::uint64_t> started_ = 0;    // chunks a worker has taken
    std::atomic<std::size_t> sleeping_ = 0;     // workers asleep, waiting for a chunk
    std::atomic<std::size_t> running_ = 0;      // workers not yet at their end
    std::atomic<bool> main_sleeping_ = false;   // the main thread asleep, waiting for a chunk
    std::atomic<bool> stopping_ = false;
    // Chunks handed on: their slots are free to be filled again. The reader's counterparts:
    std::atomic<std::uint64_t> taken_back_ = 0;
    std::atomic<bool> hand_on_ended_ = false;    // taken_back_ stays as it is
    std::atomic<bool> reader_sleeping_ = false;  // waiting for a free slot
    std::atomic<bool> reading_ended_ = false;    // the last chunk is published
    fatal::HeldFailure read_failure_;            // the reader's, once reading_ended_
    std::mutex mutex_;
    std::condition_variable work_waiting_;
    std::condition_variable chunk_done_;
    std::condition_variable slot_free_;
    std::size_t workers_ = 0;  // serving this loop (pipeline/worker_threads.hpp)
    std::thread reader_;
};

}  // namespace reconv
