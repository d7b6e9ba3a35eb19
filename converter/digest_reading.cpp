#include "converter/digest_reading.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/host.hpp"
#include "pipeline/chunk_pipeline.hpp"

namespace reconv {
namespace {

// The main thread asleep wakes this often to see whether a thread met a processor
// exception (its handler can set a flag, but cannot wake anyone).
constexpr std::chrono::milliseconds kExceptionPoll{2};

}  // namespace

DigestReading::DigestReading(DataFileStep& file, const FileDigests& digests)
    : file_(file),
      digests_(digests),
      piece_bytes_(static_cast<std::size_t>(digests.records_per_piece * file.kind().new_record_size)),
      left_(digests.made_bytes),
      pieces_(piece_bytes_, (left_ + piece_bytes_ - 1) / piece_bytes_, ChunkPipeline::workers_for_this_machine()),
      kept_piece_bytes_(static_cast<std::size_t>(digests.records_per_piece * file.kind().old_record_size)),
      kept_pieces_(kept_piece_bytes_, (digests.kept.size + kept_piece_bytes_ - 1) / kept_piece_bytes_,
                   ChunkPipeline::workers_for_this_machine(), 1) {
    fatal::io_check(host::rewind(file.handle()), {fatal::Doing::reading, file.kind().data_name});
    // A file of a piece or two is read before a thread would have started.
    if (left_ <= 2 * piece_bytes_) return;
    try {
        // Born with the break signals held, as every thread is: it never takes one.
        const host::BreakSignalsHeld while_started;
        reader_ = std::thread([this] { read_on_reader(); });
    } catch (const std::system_error&) {
    }
}

DigestReading::~DigestReading() {
    if (!reader_.joinable()) return;
    stopping_.store(true);
    wait_for_reader();
}

void DigestReading::transferred(std::span<const std::uint8_t> copied) {
    take_kept(copied);
    if (!reader_.joinable()) {
        if (const fatal::HeldFailure failed = next_piece()) failed.raise();
    }
}

void DigestReading::read_kept(host::Handle kept, const fatal::Operation& reading) {
    constexpr std::size_t kBlock = 1024 * 1024;
    std::vector<std::uint8_t> block(kBlock);
    fatal::io_check(host::rewind(kept), reading);
    for (;;) {
        std::size_t got = 0;
        fatal::io_check(host::read(kept, block.data(), block.size(), got), reading);
        if (got == 0) break;
        transferred({block.data(), got});
    }
}

bool DigestReading::matches() {
    if (reader_.joinable()) {
        wait_for_reader();
        if (read_failure_) read_failure_.raise();
    }
    while (left_ != 0)
        if (const fatal::HeldFailure failed = next_piece()) failed.raise();
    return !ended_short_ && pieces_.root() == digests_.made_digest;
}

bool DigestReading::kept_matches() {
    if (kept_filled_ != 0) kept_pieces_.add(kept_filled_);
    kept_filled_ = 0;
    return kept_taken_ == digests_.kept.size && kept_pieces_.root() == digests_.kept_digest;
}

fatal::HeldFailure DigestReading::next_piece() noexcept {
    if (left_ == 0) return {};
    const std::span<std::uint8_t> buffer = pieces_.next_buffer();
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece_bytes_, left_));
    std::size_t got = 0;
    if (const int code = host::read(file_.handle(), buffer.data(), wanted, got))
        return fatal::HeldFailure::of(code, {fatal::Doing::reading, file_.kind().data_name});
    pieces_.add(got);
    // A file that ends early is no longer the one the digest names.
    left_ = got < wanted ? 0 : left_ - got;
    ended_short_ |= got < wanted;
    return {};
}

// The reader: the data file's pieces in order, up to its end, a failed read, or the end
// of the reading.
void DigestReading::read_on_reader() noexcept {
    host::prepare_thread();
    fatal::HeldFailure failure;
    while (left_ != 0 && !stopping_.load() && !failure) failure = next_piece();
    const std::lock_guard<std::mutex> lock(mutex_);
    read_failure_ = failure;
    reader_ended_ = true;
    reader_done_.notify_all();
}

void DigestReading::wait_for_reader() noexcept {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A thread that met a processor exception never ends: its exception ends the program.
        while (!reader_ended_) {
            if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
            reader_done_.wait_for(lock, kExceptionPoll);
        }
    }
    reader_.join();
}

void DigestReading::take_kept(std::span<const std::uint8_t> bytes) {
    kept_taken_ += bytes.size();
    while (!bytes.empty()) {
        if (kept_filled_ == 0) kept_buffer_ = kept_pieces_.next_buffer();
        const std::size_t taken = std::min(bytes.size(), kept_piece_bytes_ - kept_filled_);
        std::memcpy(kept_buffer_.data() + kept_filled_, bytes.data(), taken);
        kept_filled_ += taken;
        bytes = bytes.subspan(taken);
        if (kept_filled_ == kept_piece_bytes_) {
            kept_pieces_.add(kept_filled_);
            kept_filled_ = 0;
        }
    }
}

}  // namespace reconv
