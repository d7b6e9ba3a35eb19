#include "converter/piece_digester.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "pipeline/chunk_memory.hpp"

namespace reconv {
namespace {

// Buffers beside those the workers digest: the one the main thread fills, and one whose
// piece waits to be taken.
constexpr std::size_t kSpareSlots = 2;
// A main thread asleep wakes this often to see whether a worker met a processor exception
// (its handler can set a flag, but cannot wake anyone).
constexpr std::chrono::milliseconds kExceptionPoll{2};

}  // namespace

PieceDigester::PieceDigester(std::size_t piece_bytes, std::uint64_t pieces, std::size_t workers, std::size_t memory)
    : piece_bytes_(piece_bytes) {
    // A piece or two are digested before a thread would have started.
    workers = static_cast<std::size_t>(std::min<std::uint64_t>(workers, pieces / 2));
    slots_.resize(std::min<std::uint64_t>(workers + kSpareSlots, std::max<std::uint64_t>(pieces, 1)));
    for (std::size_t slot = 0; slot < slots_.size(); ++slot)
        slots_[slot].buffer = piece_memory(memory, slot, piece_bytes);
    workers_.reserve(workers);
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < workers; ++i) {
        // Where the host gives no more threads, those started do the work, or the main thread alone.
        try {
            workers_.emplace_back([this] { worker_loop(); });
            ++running_;
        } catch (const std::system_error&) {
            break;
        }
    }
}

PieceDigester::~PieceDigester() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    piece_waiting_.notify_all();
    // A worker that met a processor exception never ends: its exception ends the program.
    while (running_ != 0) {
        if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
        piece_done_.wait_for(lock, kExceptionPoll);
    }
    lock.unlock();
    for (std::thread& worker : workers_) worker.join();
}

std::span<std::uint8_t> PieceDigester::next_buffer() {
    if (added_ - folded_ == slots_.size()) fold_oldest();
    return {slots_[added_ % slots_.size()].buffer, piece_bytes_};
}

void PieceDigester::add(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[added_ % slots_.size()];
    slot.bytes = bytes;
    slot.done = false;
    ++added_;
    // Pieces are taken two at a time (without workers, as their buffers are wanted again);
    // one left alone, the main thread takes itself when it waits for it.
    if (!workers_.empty() && added_ - claimed_ >= 2) piece_waiting_.notify_one();
}

// Takes the oldest piece no thread has taken, and the next where there is one, and digests
// them side by side, the lock let go meanwhile: false where there is none.
bool PieceDigester::digest_some(std::unique_lock<std::mutex>& lock) {
    if (claimed_ == added_) return false;
    Slot& first = slots_[claimed_++ % slots_.size()];
    Slot* const second = claimed_ < added_ ? &slots_[claimed_++ % slots_.size()] : nullptr;
    lock.unlock();
    if (second != nullptr) {
        const std::array<Sha256::Digest, 2> digests =
            PieceTree::pieces({first.buffer, first.bytes}, {second->buffer, second->bytes});
        lock.lock();
        first.digest = digests[0];
        second->digest = digests[1];
        second->done = true;
    } else {
        const Sha256::Digest digest = PieceTree::piece({first.buffer, first.bytes});
        lock.lock();
        first.digest = digest;
    }
    first.done = true;
    piece_done_.notify_all();
    return true;
}

void PieceDigester::fold_oldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& oldest = slots_[folded_ % slots_.size()];
    while (!oldest.done) {
        if (digest_some(lock)) continue;
        // Another thread that hands pieces over waits on: the main thread, which waits for
        // it, ends the program.
        if (host::on_main_thread() && fatal::exception_handed_over()) fatal::raise_handed_over_exception();
        piece_done_.wait_for(lock, kExceptionPoll);
    }
    tree_.add(oldest.digest);
    ++folded_;
}

Sha256::Digest PieceDigester::root() {
    while (folded_ < added_) fold_oldest();
    return tree_.root();
}

void PieceDigester::worker_loop() {
    host::prepare_thread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        piece_waiting_.wait(lock, [this] { return stopping_ || added_ - claimed_ >= 2; });
        if (stopping_) break;
        digest_some(lock);
    }
    --running_;
    piece_done_.notify_all();
}

}  // namespace reconv
