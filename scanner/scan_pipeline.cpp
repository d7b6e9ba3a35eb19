#include "scanner/scan_pipeline.hpp"

#include "pipeline/chunk_memory.hpp"
#include "pipeline/chunk_read.hpp"
#include "records/record_reader.hpp"
#include "scanner/decimal_copy.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {
namespace {

// The workers look for the next chunk some 300 microseconds (some 30 ns a look) before
// they sleep. A chunk's lines take a worker a fraction of the main thread's read of the
// next (60 against 90 microseconds for the node file's), so each worker waits up to as
// many reads as there are workers between two chunks; asleep, each chunk cost the main
// thread a wake-up call (some 10 microseconds here), and beside a single worker the
// chunks that worker was woken too late for.
constexpr int kLongSpin = 10'000;

}  // namespace

ScanPipeline::ScanPipeline(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data, LineSink& sink,
                           Progress& progress, std::size_t workers)
    : kind_(kind),
      data_(data),
      sink_(sink),
      progress_(progress),
      records_per_chunk_(
          ChunkPipeline::records_per_chunk(RecordReader::records_per_read(kind.old_record_size), expected_records)),
      records_left_(expected_records),
      chunks_(expected_records, records_per_chunk_, workers, ChunkPipeline::Reading::on_main_thread, kLongSpin),
      slots_(chunks_.slots()) {
    // Each slot's buffers in one piece of memory: the decimal values, then the room for
    // their lines at their longest; the records' buffer behind the slots.
    const std::size_t decimals_bytes = chunk_aligned(records_per_chunk_ * kind.columns * kDoubleWidth);
    const std::size_t text_bytes = records_per_chunk_ * value_line_max(kind.columns);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        std::uint8_t* const memory = chunk_memory(slot, decimals_bytes + text_bytes);
        slots_[slot].decimals = memory;
        slots_[slot].text = reinterpret_cast<char*>(memory + decimals_bytes);
    }
    records_ = chunk_memory(slots_.size(), records_per_chunk_ * kind.old_record_size);
}

// Reads the chunk's records, those the record reader's next read would bring, and keeps
// their decimal values.
bool ScanPipeline::fill(std::size_t slot, fatal::HeldFailure& failure, bool& last_chunk) {
    Chunk& chunk = slots_[slot];
    chunk.count = read_chunk(data_, kind_.data_name, kind_.old_record_size, records_per_chunk_, records_left_, records_,
                             failure, last_chunk);
    records_left_ -= chunk.count;
    copy_decimals(kind_, records_, chunk.count, chunk.decimals);
    return chunk.count != 0;
}

void ScanPipeline::work(std::size_t slot) {
    Chunk& chunk = slots_[slot];
    chunk.text_length = format_value_lines(chunk.decimals, chunk.count, kind_.columns, chunk.text);
}

bool ScanPipeline::take_back(std::size_t slot) {
    const Chunk& chunk = slots_[slot];
    const bool more = sink_.take({chunk.text, chunk.text_length});
    records_done_ += chunk.count;
    progress_.at(records_done_);
    return more;
}

}  // namespace reconv
