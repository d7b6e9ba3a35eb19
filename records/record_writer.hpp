// Writes the converter's new records through one large buffer of whole records. When a
// fatal error ends the program, the records already built still reach the file (the
// exit hook writes them out), so the file holds every record before the failing one.
// A refused transfer ends the program with its run-time error, a short one with 101.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host.hpp"

namespace reconv {

class RecordWriter {
public:
    static constexpr std::size_t kBufferSize = 1024 * 1024;
    // How much written data is handed to the device at a time, long before the sync.
    static constexpr std::uint64_t kWritebackStretch = 4 * 1024 * 1024;

    // `name`: the file's, as the program spells it, for the line that reports a failure.
    // Without a handle (kNoHandle, a dry run) it keeps nothing of what it is given.
    RecordWriter(host::Handle handle, std::size_t record_size, std::string_view name);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Takes `count` records, built back to back, behind those it holds. A full buffer is
    // written only when more records come, so the writes are the same however the
    // records arrive, and a record that is never appended leaves the buffer as it was.
    void append(const std::uint8_t* records, std::size_t count);

    // Writes out the rest, gives the file the owner, permission bits and access list of
    // `like`, open as `like_file` (the data file it is to replace), syncs it to stable
    // storage and closes it. Returns what the host tells of the finished file.
    host::FileInfo finish(const host::FileInfo& like, host::Handle like_file);
    // Closes the file without writing out what is still held: it is to be removed.
    void abandon();

private:
    void flush();
    void start_writeback() noexcept;
    static void write_out_on_exit(void* self) noexcept;

    host::Handle handle_;
    std::string_view name_;
    std::size_t record_size_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;          // bytes the file holds so far
    std::uint64_t writeback_start_ = 0;  // where the data not yet handed to the device begins
};

}  // namespace reconv
