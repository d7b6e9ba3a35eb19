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

    protected:
        ~Steps() = default;
    };

    // Workers for this machine: one per core beside the main thread, up to a small limit;
    // none on a single core.
    static std::size_t workers_for_this_machine() noexcept;

    // Records in a chunk: `most`, or all of a file that holds fewer (one at least), which
    // then gets buffers of its own size.
    static std::size_t records_per_chunk(std::size_t most, std::uint64_t records) noexcept;

    // How many times a worker with nothing to do looks for the next chunk, a pause between
    // two looks (some 30 ns), before it sleeps and has to be woken by the main thread: a
    // few microseconds where a chunk's work takes the workers as long as the main thread's
    // reads, so that the next chunk mostly comes within them.
    static constexpr int kShortSpin = 200;

    // A loop over `records` records in chunks of `records_per_chunk`, with up to `workers`
    // worker threads, which look for the next chunk `spins` times before they sleep.
    ChunkPipeline(std::uint64_t records, std::size_t records_per_chunk, std::size_t workers, int spins = kShortSpin);
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // The slots of the ring, each the memory of one chunk: one for each worker and one more
    // for the main thread to fill or take back; one alone without workers.
    std::size_t slots() const noexcept { return slots_; }

    // Fills, works and takes back every chunk in turn, up to the last or to a take_back()
    // that ends the loop; then raises a held read failure. The workers start here, and
    // they have ended when it returns.
    void run(Steps& steps);

private:
    void start_workers();
    void stop_workers() noexcept;
    bool take_back_oldest();
    void publish(std::size_t slot);
    bool claim(std::uint64_t& index) noexcept;
    bool claim_for_main(std::uint64_t& index) noexcept;
    void worker_loop();
    void wait_until_done(std::size_t slot);

    const std::size_t workers_wanted_;
    const std::size_t slots_;
    const int spins_;
    const std::unique_ptr<std::atomic<bool>[]> done_;  // by slot: its chunk's work is done
    Steps* steps_ = nullptr;
    std::uint64_t taken_back_ = 0;  // chunks handed on

    // Between the threads: counters and flags a thread looks at before it sleeps, and the
    // mutex and condition variables of the sleep.
    std::atomic<std::uint64_t> published_ = 0;  // chunks handed to the workers
    std::atomic<std::uint64_t> started_ = 0;    // chunks a worker has taken
    std::atomic<std::size_t> sleeping_ = 0;     // workers asleep, waiting for a chunk
    std::atomic<std::size_t> running_ = 0;      // workers not yet at their end
    std::atomic<bool> main_sleeping_ = false;   // the main thread asleep, waiting for a chunk
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::condition_variable work_waiting_;
    std::condition_variable chunk_done_;
    std::vector<std::thread> workers_;
};

}  // namespace reconv
