// A file's digest in pieces (digest/piece_tree.hpp) as one thread reads it (the main
// thread, or a reader of its own): each piece read into a ring of buffers is digested on
// a worker thread while the next is read (and written, where the file is being copied),
// so that the digest costs the reading thread nothing but the hand-over. The file's calls
// stay that thread's, in the order of its bytes, whatever the threads' speed. A thread
// takes two pieces at a time where two wait, which the processor may digest side by side
// (digest/sha256.hpp). The reading thread digests pieces itself rather than wait for a
// worker, and alone where there are none (one core, a file of a piece or two, a host that
// gives no thread). A reader other than the main thread is waited for by the main
// thread, which ends the program where a worker met a processor exception.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "digest/piece_tree.hpp"

namespace reconv {

class PieceDigester {
public:
    // Pieces of up to `piece_bytes`, about `pieces` of them in each file, digested with the
    // help of up to `workers` threads; one file after another, each ended by root(). Its
    // buffers are kept from one data file to the next in the piece memory `memory`
    // (chunk_memory.hpp): one digester at a time in each.
    PieceDigester(std::size_t piece_bytes, std::uint64_t pieces, std::size_t workers, std::size_t memory = 0);
    ~PieceDigester();
    PieceDigester(const PieceDigester&) = delete;
    PieceDigester& operator=(const PieceDigester&) = delete;

    std::size_t piece_bytes() const noexcept { return piece_bytes_; }
    // The buffer for the next piece, piece_bytes() long, free once the piece it held before
    // has been digested.
    std::span<std::uint8_t> next_buffer();
    // The next piece is the first `bytes` bytes of next_buffer()'s: digested from now on,
    // and its buffer read only until it is given out again.
    void add(std::size_t bytes);
    // The digest of every piece added since the last root(), in order: a file's.
    Sha256::Digest root();

private:
    struct Slot {
        std::uint8_t* buffer = nullptr;
        std::size_t bytes = 0;
        Sha256::Digest digest{};
        bool done = false;
    };

    bool digest_some(std::unique_lock<std::mutex>& lock);
    void fold_oldest();
    void worker_loop();

    const std::size_t piece_bytes_;
    std::vector<Slot> slots_;
    PieceTree tree_;
    // Pieces added, taken by a thread to be digested, and folded into the tree: each count
    // at most the one before it. Under the mutex.
    std::uint64_t added_ = 0;
    std::uint64_t claimed_ = 0;
    std::uint64_t folded_ = 0;
    bool stopping_ = false;
    std::size_t running_ = 0;  // workers not yet at their end
    std::mutex mutex_;
    std::condition_variable piece_waiting_;
    std::condition_variable piece_done_;
    std::vector<std::thread> workers_;
};

}  // namespace reconv
