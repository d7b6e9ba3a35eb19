// Writes a value file. Text leaves the buffer only in whole 128-byte blocks until the
// last write, so a value file cut short by a fatal error is a whole number of blocks
// long. Once a transfer fails nothing more is written, and the program ends with that
// failure's run-time error at the end of the line. The file, its owner, sync and close
// are its owner's (program/new_file.hpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "records/whole_units.hpp"

namespace reconv {

class ValueFileWriter {
public:
    static constexpr std::size_t kBlockSize = 128;
    static constexpr std::size_t kBufferSize = 512 * kBlockSize;

    // `name`: the file's, as the program spells it, for the line that reports a failure.
    ValueFileWriter(host::Handle handle, std::string_view name);

    // Appends whole lines, one or many, their CR LF included.
    void write_lines(std::string_view lines);
    // Writes out the rest: the last write.
    void finish();

private:
    WriteFailure flush() noexcept;
    fatal::Operation writing() const noexcept { return {fatal::Doing::writing, name_}; }

    host::Handle handle_;
    std::string_view name_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    WriteFailure pending_;  // a failed transfer: nothing more is written
};

}  // namespace reconv
