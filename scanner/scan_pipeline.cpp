#include "scanner/scan_pipeline.hpp"

#include <array>

#include "pipeline/chunk_memory.hpp"
#include "pipeline/chunk_read.hpp"
#include "records/double_le.hpp"
#include "records/record_reader.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {

ScanPipeline::ScanPipeline(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data, LineSink& sink,
                           Progress& progress, std::size_t workers)
    : kind_(kind),
      data_(data),
      sink_(sink),
      progress_(progress),
      records_per_chunk_(
          ChunkPipeline::records_per_chunk(RecordReader::records_per_read(kind.old_record_size), expected_records)),
      records_left_(expected_records),
      chunks_(expected_records, records_per_chunk_, workers),
      slots_(chunks_.slots()) {
    // Each slot's buffers in one piece of memory: the records, then the room for their
    // lines at their longest.
    const std::size_t records_bytes = chunk_aligned(records_per_chunk_ * kind.old_record_size);
    const std::size_t text_bytes = records_per_chunk_ * value_line_max(kind.columns);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        std::uint8_t* const memory = chunk_memory(slot, records_bytes + text_bytes);
        slots_[slot].records = memory;
        slots_[slot].text = reinterpret_cast<char*>(memory + records_bytes);
    }
}

// Reads the chunk's records: those the record reader's next read would bring.
bool ScanPipeline::fill(std::size_t slot, fatal::HeldFailure& failure, bool& last_chunk) {
    Chunk& chunk = slots_[slot];
    chunk.count = read_chunk(data_, kind_.data_name, kind_.old_record_size, records_per_chunk_, records_left_,
                             chunk.records, failure, last_chunk);
    records_left_ -= chunk.count;
    return chunk.count != 0;
}

void ScanPipeline::work(std::size_t slot) {
    Chunk& chunk = slots_[slot];
    std::array<double, kMaxColumns> decimals;
    char* text = chunk.text;
    for (std::size_t i = 0; i < chunk.count; ++i) {
        const std::uint8_t* const record = chunk.records + i * kind_.old_record_size;
        for (std::size_t column = 0; column < kind_.columns; ++column)
            decimals[column] = load_double_le(record + kind_.old_decimal_offsets[column]);
        text += format_value_line({decimals.data(), kind_.columns}, text);
    }
    chunk.text_length = static_cast<std::size_t>(text - chunk.text);
}

bool ScanPipeline::take_back(std::size_t slot) {
    const Chunk& chunk = slots_[slot];
    const bool more = sink_.take({chunk.text, chunk.text_length});
    records_done_ += chunk.count;
    progress_.at(records_done_);
    return more;
}

}  // namespace reconv
