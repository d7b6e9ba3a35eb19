// The converter's record loop, on the chunk pipeline (pipeline/chunk_pipeline.hpp), with
// the per-record work spread over its worker threads.
//
// A chunk holds as many records as one transfer of the RecordWriter. The main thread reads
// the old records of a chunk in one read straight into its slot of the ring, and beside
// them their value-file lines (line ends are all it needs to know to tell one line from
// the next, and of the scanner's own lines it only counts them: the chunk's worker finds
// where each ends); workers convert the records of a chunk one by one (see
// record_conversion.hpp), each new record taking its old one's place at the front of the
// chunk's buffer; the main thread takes the chunks back strictly in record order and
// writes each buffer's new records as they stand, in one transfer. So the new file
// receives the same bytes in the same writes as from a loop of one record at a time, and
// the first failure in record order decides: a line that does not fit (the chunk is not
// written, and nothing is kept), or a value too large for a 6-byte real (205, raised by the
// main thread once the records before it are written). Once a misfit is known nothing
// more is read: a line whose end does not fit (or that is cut) ends the reading as it is
// read, one whose pieces do not fit ends it when its chunk is taken back.
//
// The reads (of the data file and of its value file) are the main thread's, or, beside two
// workers or more in a real run, a reader thread's beside the main thread's writes: one
// after the other on one thread they add up. Each thread's file calls come at points that
// depend on the data alone, never on how fast the others are, and the reads are those of
// the loop on one thread (see chunk_pipeline.hpp). A failed read is held until every
// record before it has been taken back, so that an earlier failure still comes first.
//
// Where the old files are kept (--backup), each chunk's new records are handed over to be
// digested as they go to the writer: a chunk is a piece of the new file's digest
// (digest/piece_tree.hpp), digested on the digest's own workers while the record loop
// goes on (piece_digester.hpp), so that its cost falls wherever a core is free; and so
// are its old records, a piece of the old file's digest, handed over by the thread that
// reads them as they are read, before a worker overwrites them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "converter/piece_digester.hpp"
#include "converter/record_conversion.hpp"
#include "digest/piece_tree.hpp"
#include "host/host.hpp"
#include "pipeline/chunk_pipeline.hpp"
#include "program/progress.hpp"
#include "records/data_files.hpp"
#include "records/record_writer.hpp"
#include "valuefile/line_reader.hpp"

namespace reconv {

class RecordPipeline final : ChunkPipeline::Steps {
public:
    // Workers for this machine, for a loop whose new records go to `writer`.
    static std::size_t workers_for_this_machine(const RecordWriter& writer) noexcept {
        return ChunkPipeline::workers_for_this_machine(writer.keeps_nothing() ? ChunkPipeline::Bound::work
                                                                              : ChunkPipeline::Bound::writes);
    }

    // Records of `kind` come from `data`, their lines from `lines` (which must hold its
    // read failures), the new records go to `writer`.
    RecordPipeline(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data, LineReader& lines,
                   RecordWriter& writer, std::size_t workers);
    RecordPipeline(const RecordPipeline&) = delete;
    RecordPipeline& operator=(const RecordPipeline&) = delete;

    // A value with no 6-byte real: the record (from 1) and the column (from 1) it stands in.
    struct TooLargeAt {
        std::uint64_t record;
        std::size_t column;
    };
    struct Outcome {
        std::uint64_t records = 0;            // records taken, the one whose line did not fit included
        std::optional<LineMisfit> misfit;     // why the value file does not fit: stop, keep nothing
        std::optional<TooLargeAt> too_large;  // every record before it is the writer's
    };
    // Converts every record of the data file, or up to the first that cannot be: a line
    // that does not fit, or a value too large.
    Outcome run();
    // Tells `progress` the records done as each chunk comes back.
    void report_to(Progress& progress) noexcept { progress_ = &progress; }
    // Hands the old records of every chunk read to `old_records` and the new records of
    // every chunk written to `new_records`, a piece of records_per_chunk() records each.
    void digest_into(PieceDigester& old_records, PieceDigester& new_records) noexcept {
        old_digests_ = &old_records;
        new_digests_ = &new_records;
    }
    std::size_t records_per_chunk() const noexcept { return records_per_chunk_; }

private:
    // One line as read, or a run of the scanner's own lines, which the chunk's worker tells
    // apart by their CRs: the main thread only counts them. Left uninitialised until
    // filled: a chunk's buffers are allocated without being cleared, and only what a file
    // uses of them is ever touched.
    struct Line {
        std::uint32_t offset;       // into the chunk's text
        std::uint32_t length;       // of the line without its end; of a run, with every end
        std::uint32_t plain_lines;  // of a run; none for one line as read
        LineEnd end;
        bool cut;
    };
    struct Chunk {
        std::uint64_t first_number = 0;  // of its first record, from 1
        std::size_t count = 0;
        // In the slot's memory (chunk_memory.hpp), which outlives the pipeline. The records
        // are read in in the old layout, back to back, and leave in the new one, back to
        // back from the same start: a new record is never longer than its old one, so
        // record i in the new layout covers only old records up to i, all converted by then.
        // A dry run's chunks share one block of records, read into and never used.
        std::uint8_t* records = nullptr;
        char* text = nullptr;  // the lines, back to back
        Line* lines = nullptr;
        std::size_t line_pieces = 0;  // of `lines`
        // The outcome: `good` records built, then the failure of the next one, if any.
        std::size_t good = 0;
        std::optional<RecordFailure> failure;
    };

    bool fill(std::size_t slot, fatal::HeldFailure& failure, bool& last_chunk) override;
    void work(std::size_t slot) override;
    void check(Chunk& chunk) const noexcept;
    // Each line of the chunk in record order, to `take(index, line)` until it returns false.
    template <class Take>
    static void for_each_line(const Chunk& chunk, Take&& take) noexcept;
    bool take_back(std::size_t slot) override;
    void prepare(std::size_t slot) noexcept override;

    const DataFileKind& kind_;
    const std::uint64_t expected_records_;
    const host::Handle data_;
    LineReader& lines_;
    RecordWriter& writer_;
    const bool checks_only_;               // a dry run's: nothing is built
    const std::size_t records_per_chunk_;  // at most one transfer of the writer's
    std::size_t slot_records_bytes_ = 0;   // of a slot's memory, before its lines
    std::size_t lines_bytes_ = 0;
    ChunkPipeline chunks_;
    std::vector<Chunk> slots_;
    std::uint64_t next_number_ = 1;
    Outcome outcome_;
    Progress* progress_ = nullptr;
    PieceDigester* old_digests_ = nullptr;
    PieceDigester* new_digests_ = nullptr;
};

}  // namespace reconv
