// Writes the converter's new records to their file in transfers of whole records, each
// from the caller's own buffer: the records are built where they are written from, and
// never copied on the way. A refused transfer ends the program with its run-time error, a
// short one with 101. The file, its owner, sync and close are its owner's
// (program/new_file.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host.hpp"
#include "records/writeback.hpp"

namespace reconv {

class RecordWriter {
public:
    // The most one transfer takes, in whole records.
    static constexpr std::size_t kBufferSize = 1024 * 1024;

    // `name`: the file's, as the program spells it, for the line that reports a failure.
    // Without a handle (kNoHandle, a dry run) it keeps nothing of what it is given.
    RecordWriter(host::Handle handle, std::size_t record_size, std::string_view name) noexcept;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Records in one transfer: the size of the buffers that callers build them in.
    std::size_t records_per_transfer() const noexcept;
    // Whether it keeps nothing of what it is given: a dry run's.
    bool keeps_nothing() const noexcept { return handle_ == host::kNoHandle; }

    // Writes `count` records (at most records_per_transfer()), built back to back, in one
    // transfer behind those written so far.
    void write(const std::uint8_t* records, std::size_t count) noexcept;
    // Writes what the host takes of `count` records just before another failure ends the
    // program: that failure is the one to report, so a refusal here is not.
    void write_before_ending(const std::uint8_t* records, std::size_t count) noexcept;

private:
    host::Handle handle_;
    std::string_view name_;
    std::size_t record_size_;
    Writeback writeback_;
};

}  // namespace reconv
