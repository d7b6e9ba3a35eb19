// Reads a data file's fixed-size records through one large buffer: few system calls,
// one whole record handed out at a time, and the end at the first read that cannot
// deliver a whole record. A failing read ends the program with its run-time error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host.hpp"

namespace reconv {

class RecordReader {
public:
    static constexpr std::size_t kBufferSize = 1024 * 1024;
    // Records one read asks for: as many whole ones as the buffer holds, at least one.
    static constexpr std::size_t records_per_read(std::size_t record_size) noexcept {
        return record_size >= kBufferSize ? 1 : kBufferSize / record_size;
    }

    // `name`: the file's, as the program spells it, for the line that reports a failure.
    // No more than `records` records are read: those the file held when it was opened, so
    // that a file that reports no size (a /proc file) or grows meanwhile gives no more.
    RecordReader(host::Handle handle, std::size_t record_size, std::string_view name,
                 std::uint64_t records = UINT64_MAX);

    // The next whole record, or nullptr once none is left. Valid until the next call.
    const std::uint8_t* next();

private:
    bool refill();

    host::Handle handle_;
    std::string_view name_;
    std::size_t record_size_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::uint64_t bytes_left_;  // of the records still to be read
    bool at_end_ = false;
};

}  // namespace reconv
