#include "converter/record_pipeline.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "converter/chunk_memory.hpp"
#include "host/fatal.hpp"

namespace reconv {
namespace {

// With a chunk of 1 MiB a hand-over costs little, and the node file's values are what
// bound the loop: two workers leave the main thread waiting for them, three keep up with
// it, more only add wake-ups and traffic between caches (measured on 15 cores: three beat
// two by 3 to 6 % at 512 MiB and 1 GiB, four no better than three; one beats none on two
// cores).
constexpr std::size_t kMaxWorkers = 3;
// Chunks in the ring beside those the workers convert: the one the main thread fills or
// writes. A chunk's conversion takes less time than the main thread's reads and write of
// one, so the oldest is done by the time the main thread comes back for it; more slots
// only cost memory, whose first touch costs a page fault per page (measured at 64 MiB:
// three slots within the noise of four, with 2 MiB less).
constexpr std::size_t kSpareSlots = 1;

// How long a thread with nothing to do looks for work before it sleeps: a few
// microseconds. Longer spins cost more than they save where cores share their units.
constexpr int kSpins = 200;
// A main thread asleep wakes this often to see whether a worker met a processor exception
// (its handler can set a flag, but cannot wake anyone).
constexpr std::chrono::milliseconds kExceptionPoll{2};

// The size of a slot's buffer rounded up, so that the next one starts where any object may.
constexpr std::size_t aligned(std::size_t bytes) noexcept {
    constexpr std::size_t unit = alignof(std::max_align_t);
    return (bytes + unit - 1) / unit * unit;
}

void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

std::size_t RecordPipeline::workers_for_this_machine() noexcept {
    const std::size_t cores = host::usable_cores();
    return cores <= 1 ? 0 : std::min(cores - 1, kMaxWorkers);
}

RecordPipeline::RecordPipeline(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data,
                               LineReader& lines, RecordWriter& writer, std::size_t workers)
    : kind_(kind),
      expected_records_(expected_records),
      data_(data),
      lines_(lines),
      writer_(writer),
      // A file smaller than one transfer gets buffers of its own size.
      records_per_chunk_(
          std::min<std::uint64_t>(writer.records_per_transfer(), std::max<std::uint64_t>(1, expected_records))),
      // A file of one chunk is done before a thread would have started: one worker for
      // every two chunks at most.
      workers_wanted_(std::min<std::uint64_t>(workers, expected_records / records_per_chunk_ / 2)),
      // With no worker the main thread builds each chunk as it is filled, and one is enough.
      slots_(workers_wanted_ == 0 ? 1 : workers_wanted_ + kSpareSlots) {
    // Each slot's buffers in one piece of memory: the records, the lines and their text.
    const std::size_t records_bytes = aligned(records_per_chunk_ * kind.old_record_size);
    const std::size_t lines_bytes = aligned(records_per_chunk_ * sizeof(Line));
    const std::size_t text_bytes = records_per_chunk_ * kMaxLineLength;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        std::uint8_t* const memory = chunk_memory(slot, records_bytes + lines_bytes + text_bytes);
        Chunk& chunk = slots_[slot];
        chunk.records = memory;
        chunk.lines = reinterpret_cast<Line*>(memory + records_bytes);
        chunk.text = reinterpret_cast<char*>(memory + records_bytes + lines_bytes);
    }
    workers_.reserve(workers_wanted_);
    // The workers are born with the break signals held: none ever takes one.
    const host::BreakSignalsHeld while_started;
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

RecordPipeline::~RecordPipeline() {
    stopping_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    work_waiting_.notify_all();
    // A worker that met a processor exception never ends: its exception ends the program.
    while (running_.load() != 0) {
        if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (std::thread& worker : workers_) worker.join();
}

RecordPipeline::Outcome RecordPipeline::run() {
    fatal::HeldFailure failure;
    bool last_chunk = false;
    while (!last_chunk && !failure) {
        if (published_.load() - taken_back_ == slots_.size() && !take_back_oldest()) return outcome_;
        Chunk& chunk = slots_[published_.load() % slots_.size()];
        if (!fill(chunk, failure, last_chunk)) break;
        publish(chunk);
    }
    while (taken_back_ < published_.load())
        if (!take_back_oldest()) return outcome_;
    // Every record before the failed read is written, and none of them failed.
    if (failure) failure.raise();
    return outcome_;
}

// Reads the chunk's records and their lines; false when there are none. A failed read
// is held in `failure`, and the chunk holds the records before it. `last_chunk` tells
// that nothing is to be read behind this chunk: the data file ends, or a line was read
// that cannot fit, whatever it holds.
bool RecordPipeline::fill(Chunk& chunk, fatal::HeldFailure& failure, bool& last_chunk) {
    const std::size_t old_size = kind_.old_record_size;
    // No record past those the file held when it was opened.
    const std::uint64_t left = expected_records_ - (next_number_ - 1);
    const std::size_t records_wanted = static_cast<std::size_t>(std::min<std::uint64_t>(records_per_chunk_, left));
    if (records_wanted == 0) {
        last_chunk = true;
        return false;
    }
    const std::size_t wanted = records_wanted * old_size;
    std::size_t got = 0;
    if (const int code = host::read(data_, chunk.records, wanted, got)) {
        failure = fatal::HeldFailure::of(code, {fatal::Doing::reading, kind_.data_name});
        return false;
    }
    // host::read stops short only at the end of the file; a piece of a record there is no record.
    last_chunk = got < wanted || records_wanted == left;
    chunk.count = got / old_size;
    chunk.first_number = next_number_;
    std::size_t text_used = 0;
    for (std::size_t i = 0; i < chunk.count; ++i) {
        const std::string_view line = lines_.next_line();
        if (lines_.held_failure()) {
            failure = lines_.held_failure();
            chunk.count = i;
            break;
        }
        std::memcpy(chunk.text + text_used, line.data(), line.size());
        chunk.lines[i] = {static_cast<std::uint32_t>(text_used), static_cast<std::uint16_t>(line.size()),
                          lines_.last_end(), lines_.last_was_cut()};
        text_used += line.size();
        // A line not ended by CR LF, or cut, is a misfit (the first, unless one before it
        // is found by its pieces): the value file is of no use, and nothing more is read.
        if (lines_.last_end() != LineEnd::cr_lf || lines_.last_was_cut()) {
            chunk.count = i + 1;
            last_chunk = true;
            break;
        }
    }
    next_number_ += chunk.count;
    return chunk.count != 0;
}

void RecordPipeline::publish(Chunk& chunk) {
    if (workers_.empty()) {
        work(chunk);
        chunk.done.store(true);
        published_.store(published_.load() + 1);
        return;
    }
    chunk.done.store(false);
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

// Waits for the oldest chunk not yet taken back and writes its records; its failure, if
// any, is the first in record order and is raised here.
bool RecordPipeline::take_back_oldest() {
    Chunk& chunk = slots_[taken_back_ % slots_.size()];
    if (!workers_.empty()) wait_until_done(chunk);
    outcome_.records = chunk.first_number - 1 + chunk.good;
    ++taken_back_;
    if (!chunk.failure) writer_.write(chunk.records, chunk.good);
    if (progress_ != nullptr) progress_->at(outcome_.records);
    if (!chunk.failure) return true;
    // The file holds every record before the value too large; the caller then ends the
    // program with 205 (a dry run's writer keeps nothing).
    if (const auto* too_large = std::get_if<ValueTooLarge>(&*chunk.failure)) {
        writer_.write_before_ending(chunk.records, chunk.good);
        outcome_.too_large = TooLargeAt{outcome_.records + 1, too_large->column};
        return false;
    }
    // A value file that does not fit is never used: nothing more is written.
    ++outcome_.records;
    outcome_.misfit = std::get<LineMisfit>(*chunk.failure);
    return false;
}

// Each record of the chunk in order, up to the first that cannot be converted. A record
// is built aside and then put in its place, where it may cover the front of its own old
// record.
void RecordPipeline::work(Chunk& chunk) const {
    chunk.good = 0;
    chunk.failure.reset();
    std::array<std::uint8_t, kMaxNewRecordSize> built;  // on the stack: a worker allocates nothing
    for (std::size_t i = 0; i < chunk.count; ++i) {
        const Line& line = chunk.lines[i];
        const LineAsRead as_read{{chunk.text + line.offset, line.length}, line.end, line.cut};
        if (const std::optional<RecordFailure> failure =
                convert_record(kind_, chunk.records + i * kind_.old_record_size, as_read, chunk.first_number + i,
                               expected_records_, built.data())) {
            chunk.failure = failure;
            return;
        }
        std::memcpy(chunk.records + i * kind_.new_record_size, built.data(), kind_.new_record_size);
        ++chunk.good;
    }
}

bool RecordPipeline::claim(std::uint64_t& index) noexcept {
    std::uint64_t next = started_.load();
    while (next < published_.load())
        if (started_.compare_exchange_weak(next, next + 1)) {
            index = next;
            return true;
        }
    return false;
}

void RecordPipeline::worker_loop() {
    host::prepare_thread();
    for (;;) {
        std::uint64_t index = 0;
        // A short spin first: the next chunk mostly comes within microseconds, and sleeping
        // and being woken would cost the main thread more than the chunk's work.
        bool claimed = false;
        for (int spin = 0; spin < kSpins && !claimed && !stopping_.load(); ++spin) {
            claimed = claim(index);
            if (!claimed) pause();
        }
        if (!claimed) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeping_;
            work_waiting_.wait(lock, [this] { return stopping_.load() || started_.load() < published_.load(); });
            --sleeping_;
            if (!stopping_.load()) continue;
            lock.unlock();
            --running_;
            return;
        }
        Chunk& chunk = slots_[index % slots_.size()];
        work(chunk);
        chunk.done.store(true);
        if (main_sleeping_.load()) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            chunk_done_.notify_one();
        }
    }
}

void RecordPipeline::wait_until_done(const Chunk& chunk) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (chunk.done.load()) return;
        pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    main_sleeping_.store(true);
    while (!chunk.done.load()) {
        if (fatal::exception_handed_over()) fatal::raise_handed_over_exception();
        chunk_done_.wait_for(lock, kExceptionPoll);
    }
    main_sleeping_.store(false);
}

}  // namespace reconv
