// Writing a buffer as a run of whole units (a record, a 128-byte block), as both the
// converter's record writer and the scanner's value-file writer do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.hpp"

namespace reconv {

// Writes `size` bytes from `data` to `file`, every unit of `unit` bytes a transfer of its
// own (`size` need not be a whole number of units: the last one may be shorter). A
// transfer that stops at a unit's edge leaves the next unit to be tried on its own, and
// the host's answer to that one decides (a full disk refuses it with its code); only a
// unit written in part is a short write. Returns 0 once everything is written, else the
// run-time error: the refused transfer's, or 101 for a short write. The file then ends
// where the failed transfer left it.
unsigned write_whole_units(host::Handle file, const void* data, std::size_t size, std::size_t unit) noexcept;

}  // namespace reconv
