// The host room's own: how each host's error numbers become platform codes, as a table
// per host, read by one lookup that also records the want of space of a kDiskFull.
#pragma once

#include <span>

#include "host/host.hpp"

namespace reconv::host {

struct HostError {
    int error;                                          // the host's own number
    int code;                                           // its platform code
    SpaceShortage shortage = SpaceShortage::disk_full;  // for a kDiskFull: which want of space
};

// The code of `host_error` in `table`, else `otherwise`. Async-signal-safe.
int code_in(std::span<const HostError> table, int host_error, int otherwise) noexcept;

}  // namespace reconv::host
