#include "converter/record_pipeline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "host/fatal.hpp"
#include "pipeline/chunk_memory.hpp"
#include "pipeline/chunk_read.hpp"

namespace reconv {

RecordPipeline::RecordPipeline(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data,
                               LineReader& lines, RecordWriter& writer, std::size_t workers)
    : kind_(kind),
      expected_records_(expected_records),
      data_(data),
      lines_(lines),
      writer_(writer),
      checks_only_(writer.keeps_nothing()),
      records_per_chunk_(ChunkPipeline::records_per_chunk(writer.records_per_transfer(), expected_records)),
      // A dry run's writer writes nothing: its reads have nothing to go beside.
      chunks_(expected_records, records_per_chunk_, workers,
              checks_only_ ? ChunkPipeline::Reading::on_main_thread : ChunkPipeline::Reading::beside_the_hand_on),
      slots_(chunks_.slots()) {
    // Each slot's buffers in one piece of memory: the records, the lines and their text.
    const std::size_t records_bytes = chunk_aligned(records_per_chunk_ * kind.old_record_size);
    const std::size_t lines_bytes = chunk_aligned(records_per_chunk_ * sizeof(Line));
    // A line's text and, where lines are copied many at a time, its CR and LF.
    const std::size_t text_bytes = records_per_chunk_ * (kMaxLineLength + 2);
    // A dry run builds no record from the old one: every read of the data file goes to one
    // block of its own, which stays in the reading core's cache as a plain read's buffer
    // does, and the slots hold the lines alone. The block comes first, so that it is the
    // same memory for every file however many slots each one's ring has.
    const std::size_t slot_records_bytes = checks_only_ ? 0 : records_bytes;
    const std::size_t first_slot_memory = checks_only_ ? 1 : 0;
    slot_records_bytes_ = slot_records_bytes;
    lines_bytes_ = lines_bytes;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        std::uint8_t* const memory =
            chunk_memory(first_slot_memory + slot, slot_records_bytes + lines_bytes + text_bytes);
        Chunk& chunk = slots_[slot];
        chunk.records = memory;
        chunk.lines = reinterpret_cast<Line*>(memory + slot_records_bytes);
        chunk.text = reinterpret_cast<char*>(memory + slot_records_bytes + lines_bytes);
    }
    if (checks_only_) {
        std::uint8_t* const read_block = chunk_memory(0, records_bytes);
        for (Chunk& chunk : slots_) chunk.records = read_block;
    }
}

RecordPipeline::Outcome RecordPipeline::run() {
    chunks_.run(*this);
    return outcome_;
}

// Reads the chunk's records and their lines; false when there are none. A failed read
// is held in `failure`, and the chunk holds the records before it. `last_chunk` tells
// that nothing is to be read behind this chunk: the data file ends, or a line was read
// that cannot fit, whatever it holds.
bool RecordPipeline::fill(std::size_t slot, fatal::HeldFailure& failure, bool& last_chunk) {
    Chunk& chunk = slots_[slot];
    chunk.count = read_chunk(data_, kind_.data_name, kind_.old_record_size, records_per_chunk_,
                             expected_records_ - (next_number_ - 1), chunk.records, failure, last_chunk);
    if (chunk.count == 0) return false;
    if (old_digests_ != nullptr) {
        const std::size_t bytes = chunk.count * kind_.old_record_size;
        std::memcpy(old_digests_->next_buffer().data(), chunk.records, bytes);
        old_digests_->add(bytes);
    }
    chunk.first_number = next_number_;
    std::size_t text_used = 0;
    chunk.line_pieces = 0;
    for (std::size_t i = 0; i < chunk.count;) {
        // The scanner's own lines, many at a time where they lie whole in the reader's block.
        if (const std::size_t plain = lines_.next_plain_lines(chunk.count - i); plain != 0) {
            const std::string_view text = lines_.plain_text();
            std::memcpy(chunk.text + text_used, text.data(), text.size());
            chunk.lines[chunk.line_pieces++] = {static_cast<std::uint32_t>(text_used),
                                                static_cast<std::uint32_t>(text.size()),
                                                static_cast<std::uint32_t>(plain), LineEnd::cr_lf, false};
            text_used += text.size();
            i += plain;
            continue;
        }
        const std::string_view line = lines_.next_line();
        if (lines_.held_failure()) {
            failure = lines_.held_failure();
            chunk.count = i;
            break;
        }
        std::memcpy(chunk.text + text_used, line.data(), line.size());
        chunk.lines[chunk.line_pieces++] = {static_cast<std::uint32_t>(text_used),
                                            static_cast<std::uint32_t>(line.size()), 0, lines_.last_end(),
                                            lines_.last_was_cut()};
        text_used += line.size();
        ++i;
        // A line not ended by CR LF, or cut, is a misfit (the first, unless one before it
        // is found by its pieces): the value file is of no use, and nothing more is read.
        if (lines_.last_end() != LineEnd::cr_lf || lines_.last_was_cut()) {
            chunk.count = i;
            last_chunk = true;
            break;
        }
    }
    next_number_ += chunk.count;
    return chunk.count != 0;
}

// A slot's records and lines, before its first chunk; a dry run's one block of records is
// the reads' alone.
void RecordPipeline::prepare(std::size_t slot) noexcept {
    Chunk& chunk = slots_[slot];
    touch_chunk_memory(reinterpret_cast<std::uint8_t*>(chunk.lines) - slot_records_bytes_,
                       slot_records_bytes_ + lines_bytes_);
}

// Writes the oldest chunk's records; its failure, if any, is the first in record order
// and is raised here.
bool RecordPipeline::take_back(std::size_t slot) {
    const Chunk& chunk = slots_[slot];
    outcome_.records = chunk.first_number - 1 + chunk.good;
    if (!chunk.failure) writer_.write(chunk.records, chunk.good);
    if (!chunk.failure && new_digests_ != nullptr) {
        const std::size_t bytes = chunk.good * kind_.new_record_size;
        std::memcpy(new_digests_->next_buffer().data(), chunk.records, bytes);
        new_digests_->add(bytes);
    }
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
// record; a dry run's is only checked.
void RecordPipeline::work(std::size_t slot) {
    Chunk& chunk = slots_[slot];
    chunk.good = 0;
    chunk.failure.reset();
    if (checks_only_) return check(chunk);
    std::array<std::uint8_t, kMaxNewRecordSize> built;  // on the stack: a worker allocates nothing
    for_each_line(chunk, [&](std::size_t i, const LineAsRead& line) {
        if (const std::optional<RecordFailure> failure =
                convert_record(kind_, chunk.records + i * kind_.old_record_size, line, chunk.first_number + i,
                               expected_records_, built.data())) {
            chunk.failure = failure;
            return false;
        }
        std::memcpy(chunk.records + i * kind_.new_record_size, built.data(), kind_.new_record_size);
        ++chunk.good;
        return true;
    });
}

void RecordPipeline::check(Chunk& chunk) const noexcept {
    for_each_line(chunk, [&](std::size_t i, const LineAsRead& line) {
        if (const std::optional<RecordFailure> failure =
                check_record(kind_, line, chunk.first_number + i, expected_records_)) {
            chunk.failure = failure;
            return false;
        }
        ++chunk.good;
        return true;
    });
}

template <class Take>
void RecordPipeline::for_each_line(const Chunk& chunk, Take&& take) noexcept {
    std::size_t index = 0;
    for (std::size_t piece = 0; piece < chunk.line_pieces; ++piece) {
        const Line& line = chunk.lines[piece];
        const char* at = chunk.text + line.offset;
        if (line.plain_lines == 0) {
            if (!take(index++, LineAsRead{{at, line.length}, line.end, line.cut})) return;
            continue;
        }
        // A run: every line ends at its first CR, with its LF behind it.
        const char* const run_end = at + line.length;
        for (std::uint32_t k = 0; k < line.plain_lines; ++k) {
            const char* const stop = LineReader::find_line_end(at, run_end);
            if (!take(index++, LineAsRead{{at, static_cast<std::size_t>(stop - at)}, LineEnd::cr_lf, false})) return;
            at = stop + 2;
        }
    }
}

}  // namespace reconv
