// The scanner's record loop, on the chunk pipeline (pipeline/chunk_pipeline.hpp), with the
// numbers written as text on its worker threads.
//
// A chunk holds the records of one read of the record reader: the main thread reads them
// straight into its slot of the ring, in the reads that a RecordReader makes; a worker
// writes each record's value-file line into the chunk's text, back to back; the main
// thread hands the chunks' text on strictly in record order: to the value-file writer,
// which so gets the same bytes in the same transfers as from a loop of one record at a
// time, or to the check of an old value file against them. A failed read is held until
// the lines of every record before it are handed on, so that the value file then holds
// what that loop would have left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "pipeline/chunk_pipeline.hpp"
#include "program/progress.hpp"
#include "records/data_files.hpp"
#include "valuefile/value_file_writer.hpp"

namespace reconv {

// Where the lines go, a chunk's at a time in record order: false where no more are wanted.
class LineSink {
public:
    virtual bool take(std::string_view lines) = 0;

protected:
    ~LineSink() = default;
};

// The value-file writer as a sink: every line is written.
class WrittenLines final : public LineSink {
public:
    explicit WrittenLines(ValueFileWriter& writer) noexcept : writer_(writer) {}
    bool take(std::string_view lines) override {
        writer_.write_lines(lines);
        return true;
    }

private:
    ValueFileWriter& writer_;
};

class ScanPipeline final : ChunkPipeline::Steps {
public:
    // Records of `kind` come from `data`, no more than `expected_records`; their lines go to
    // `sink`, and the records done to `progress` as each chunk is handed on.
    ScanPipeline(const DataFileKind& kind, std::uint64_t expected_records, host::Handle data, LineSink& sink,
                 Progress& progress, std::size_t workers);

    // Hands on the line of every record the data file holds, up to those expected, or until
    // the sink wants no more.
    void run() { chunks_.run(*this); }

private:
    // In the slot's memory (pipeline/chunk_memory.hpp), left uninitialised until filled.
    struct Chunk {
        std::uint8_t* records = nullptr;  // the old records, back to back
        char* text = nullptr;             // their lines, back to back
        std::size_t count = 0;
        std::size_t text_length = 0;
    };

    bool fill(std::size_t slot, fatal::HeldFailure& failure, bool& last_chunk) override;
    void work(std::size_t slot) override;
    bool take_back(std::size_t slot) override;

    const DataFileKind& kind_;
    const host::Handle data_;
    LineSink& sink_;
    Progress& progress_;
    const std::size_t records_per_chunk_;  // at most one read of the record reader's
    std::uint64_t records_left_;           // to be read
    std::uint64_t records_done_ = 0;       // whose lines were handed on
    ChunkPipeline chunks_;
    std::vector<Chunk> slots_;
};

}  // namespace reconv
