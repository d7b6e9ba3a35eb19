// Writing a buffer as a run of whole units (a record, a 128-byte block), as both the
// converter's record writer and the scanner's value-file writer do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/fatal.hpp"
#include "host/host.hpp"

namespace reconv {

// Writes `size` bytes from `data` to `file`, every unit of `unit` bytes a transfer of its
// own (`size` need not be a whole number of units: the last one may be shorter). A
// transfer that stops at a unit's edge leaves the next unit to be tried on its own, and
// the host's answer to that one decides (a full disk refuses it with its code); only a
// unit written in part is a short write, after a next attempt at one more byte, whose
// refusal tells why (a full disk). The file then ends where the failed transfer left it.
struct WriteFailure {
    int platform_code = 0;     // of the refused transfer; of a short write, of its next attempt
    bool short_write = false;  // a unit written in part

    explicit operator bool() const noexcept { return platform_code != 0 || short_write; }
};
WriteFailure write_whole_units(host::Handle file, const void* data, std::size_t size, std::size_t unit) noexcept;

// Ends the program after a failed write of `operation`'s file: with the refused
// transfer's run-time error, or with 101 for a short write, in the words of its next
// attempt's refusal where there was one.
[[noreturn]] void end_on_write_failure(const WriteFailure& failure, const fatal::Operation& operation,
                                       const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept;

}  // namespace reconv
