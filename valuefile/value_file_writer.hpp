// Writes a value file. Text leaves the buffer only in whole 128-byte blocks until the
// file is closed, so a value file cut short by a fatal error is a whole number of
// blocks long. Once a transfer fails nothing more is written, and the program ends
// with that failure's run-time error at the end of the line.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "host/host.hpp"

namespace reconv {

class ValueFileWriter {
public:
    static constexpr std::size_t kBlockSize = 128;
    static constexpr std::size_t kBufferSize = 512 * kBlockSize;

    explicit ValueFileWriter(host::Handle handle);

    // Appends one whole line (its CR LF included).
    void write_line(std::string_view line);
    // Writes out the rest, gives the file the owner and permission bits of `like` (its
    // data file) as far as the host allows, syncs it to stable storage and closes it.
    void close(const host::FileInfo& like);

private:
    unsigned flush() noexcept;  // 0, or the run-time error of the failed transfer

    host::Handle handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    unsigned pending_ = 0;  // run-time error of a failed transfer; nothing more is written
};

}  // namespace reconv
