/*
 * Turns the count of records still expected into one read's byte size, and the bytes that arrive
 * back into whole records and an end-of-data flag.
 */
#include "pipeline/chunk_read.hpp"

#include <algorithm>

namespace reconv {

std::size_t read_chunk(host::Handle data, std::string_view name, std::size_t record_size, std::size_t most,
                       std::uint64_t left, std::uint8_t* into, fatal::HeldFailure& failure, bool& last) noexcept {
    // The smaller is picked in 64 bits, so a `left` too large for size_t is not cut before the
    // comparison.
    const std::size_t records_wanted = static_cast<std::size_t>(std::min<std::uint64_t>(most, left));
    if (records_wanted == 0) {
        last = true;
        return 0;
    }
    const std::size_t wanted = records_wanted * record_size;
    std::size_t got = 0;
    if (const int code = host::read(data, into, wanted, got)) {
        // `last` keeps the caller's value here.
        failure = fatal::HeldFailure::of(code, {fatal::Doing::reading, name});
        return 0;
    }
    // host::read stops short only at the end of the file.
    last = got < wanted || records_wanted == left;
    // The division drops a partial record: 250 bytes of 100-byte records give 2.
    return got / record_size;
}

}  // namespace reconv
