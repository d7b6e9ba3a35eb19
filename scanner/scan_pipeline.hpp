// The scanner's record loop, on the chunk pipeline (pipeline/chunk_pipeline.hpp), with the
// numbers written as text on its worker threads.
//
// A chunk holds the decimal values of the records of one read of the record reader: the
// main thread reads the records, in the reads that a RecordReader makes, into a buffer of
// its own and copies their decimal values into its slot of the ring; a worker writes each
// record's value-file line into the chunk's text, back to back; the main thread hands the
// chunks' text on strictly in record order: to the value-file writer, which so gets the
// same bytes in the same transfers as from a loop of one record at a time, or to the
// check of an old value file against them. A failed read is held until the lines of every
// record before it are handed on, so that the value file then holds what that loop would
// have left.
//
// No other thread touches the memory the records are read into: where workers read the
// records from it, the main thread's next read into the same memory has to take each
// cache line they read back from their caches first, and the reads, which bound the scan,
// take up to twice as long (the node file of the 512 MiB installation read alone in the
// record reader's reads on 15 cores, beside three threads that read its records: 24 to 40
// ms, against 12 without them). The decimal values are a tenth of a node record and a
// fortieth of the others.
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
        std::uint8_t* decimals = nullptr;  // each record's decimal values as stored, `columns` doubles a record
        char* text = nullptr;              // their lines, back to back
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
    std::uint8_t* records_ = nullptr;  // the main thread's alone: the records of the last read
};

}  // namespace reconv
