#include "converter/record_pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "host/fatal.hpp"

namespace reconv {
namespace {

// The main thread's reads and writes bound the loop: two workers keep up with it, and
// more only add wake-ups and traffic between caches (measured: two beat one, three and
// eight on 15 cores; one beats none on two cores).
constexpr std::size_t kMaxWorkers = 2;
// Old-record bytes per chunk, one read: enough work per hand-over that the hand-over
// costs little, small enough that a ring of them for every worker stays a few MiB.
constexpr std::size_t kChunkBytes = 128 * 1024;

// How long a thread with nothing to do looks for work before it sleeps: a few
// microseconds. Longer spins cost more than they save where cores share their units.
constexpr int kSpins = 200;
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
      records_per_chunk_(std::max<std::size_t>(1, kChunkBytes / kind.old_record_size)),
      // A file of one chunk is done before a thread would have started: one worker for
      // every two chunks at most.
      workers_wanted_(std::min<std::uint64_t>(workers, expected_records / records_per_chunk_ / 2)),
      // Two chunks per worker keep each busy while the main thread reads and writes; with
      // no worker the main thread builds each chunk as it is filled, and one is enough.
      slots_(workers_wanted_ == 0 ? 1 : 2 * workers_wanted_ + 2) {
    for (Chunk& chunk : slots_) {
        chunk.old_records = std::make_unique<std::uint8_t[]>(records_per_chunk_ * kind.old_record_size);
        chunk.text = std::make_unique<char[]>(records_per_chunk_ * kMaxLineLength);
        chunk.lines = std::make_unique<Line[]>(records_per_chunk_);
        chunk.built = std::make_unique<std::uint8_t[]>(records_per_chunk_ * kind.new_record_size);
    }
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
    bool data_ended = false;
    while (!data_ended && !failure) {
        if (published_.load() - taken_back_ == slots_.size() && !take_back_oldest()) return outcome_;
        Chunk& chunk = slots_[published_.load() % slots_.size()];
        if (!fill(chunk, failure, data_ended)) break;
        publish(chunk);
    }
    while (taken_back_ < published_.load())
        if (!take_back_oldest()) return outcome_;
    // Every record before the failed read is in the writer, and none of them failed.
    if (failure) failure.raise();
    return outcome_;
}

// Reads the chunk's records and their lines; false when there are none. A failed read
// is held in `failure`, and the chunk holds the records before it.
bool RecordPipeline::fill(Chunk& chunk, fatal::HeldFailure& failure, bool& data_ended) {
    const std::size_t old_size = kind_.old_record_size;
    // No record past those the file held when it was opened.
    const std::uint64_t left = expected_records_ - (next_number_ - 1);
    const std::size_t records_wanted = static_cast<std::size_t>(std::min<std::uint64_t>(records_per_chunk_, left));
    if (records_wanted == 0) {
        data_ended = true;
        return false;
    }
    const std::size_t wanted = records_wanted * old_size;
    std::size_t got = 0;
    if (const int code = host::read(data_, chunk.old_records.get(), wanted, got)) {
        failure = fatal::HeldFailure::of(code, {fatal::Doing::reading, kind_.data_name});
        return false;
    }
    // host::read stops short only at the end of the file; a piece of a record there is no record.
    data_ended = got < wanted || records_wanted == left;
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
        std::memcpy(chunk.text.get() + text_used, line.data(), line.size());
        chunk.lines[i] = {static_cast<std::uint32_t>(text_used), static_cast<std::uint16_t>(line.size()),
                          lines_.last_end(), lines_.last_was_cut()};
        text_used += line.size();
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

// Waits for the oldest chunk not yet taken back and hands its records to the writer; its
// failure, if any, is the first in record order and is raised here.
bool RecordPipeline::take_back_oldest() {
    Chunk& chunk = slots_[taken_back_ % slots_.size()];
    if (!workers_.empty()) wait_until_done(chunk);
    writer_.append(chunk.built.get(), chunk.good);
    outcome_.records = chunk.first_number - 1 + chunk.good;
    ++taken_back_;
    if (progress_ != nullptr) progress_->at(outcome_.records);
    if (!chunk.failure) return true;
    // The records before it are the writer's.
    if (const auto* too_large = std::get_if<ValueTooLarge>(&*chunk.failure)) {
        outcome_.too_large = TooLargeAt{outcome_.records + 1, too_large->column};
        return false;
    }
    ++outcome_.records;
    outcome_.misfit = std::get<LineMisfit>(*chunk.failure);
    return false;
}

// Each record of the chunk in order, up to the first that cannot be converted.
void RecordPipeline::work(Chunk& chunk) const {
    chunk.good = 0;
    chunk.failure.reset();
    for (std::size_t i = 0; i < chunk.count; ++i) {
        const Line& line = chunk.lines[i];
        const LineAsRead as_read{{chunk.text.get() + line.offset, line.length}, line.end, line.cut};
        if (const std::optional<RecordFailure> failure = convert_record(
                kind_, chunk.old_records.get() + i * kind_.old_record_size, as_read, chunk.first_number + i,
                expected_records_, chunk.built.get() + i * kind_.new_record_size)) {
            chunk.failure = failure;
            return;
        }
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
