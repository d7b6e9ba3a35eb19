// The read that fills a chunk: its records straight into the chunk's memory, in one read,
// never past the records the data file held when it was looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/fatal.hpp"
#include "host/host.hpp"

namespace reconv {

// Reads up to `most` records of `record_size` bytes from `data` (named `name` in the line
// of a failure) into `into`, of the `left` the file is still taken to hold; returns the
// whole records read, none where the read failed, which is then held in `failure`. `last`
// tells that nothing is to be read behind them: the file ended, or every record it held
// is read. A file that grows meanwhile gives no more; a piece of a record at its end is
// no record.
std::size_t read_chunk(host::Handle data, std::string_view name, std::size_t record_size, std::size_t most,
                       std::uint64_t left, std::uint8_t* into, fatal::HeldFailure& failure, bool& last) noexcept;

}  // namespace reconv
