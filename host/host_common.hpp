// What the hosts share beneath host.hpp, written once for both: how a host's error
// numbers become platform codes (a table per host, read by one lookup that also records
// the want of space of a kDiskFull), the environment read by one rule, and a read and a
// write of every byte asked on the host's single transfers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace reconv::host {

struct HostError {
    int error;                                          // the host's own number
    int code;                                           // its platform code
    SpaceShortage shortage = SpaceShortage::disk_full;  // for a kDiskFull: which want of space
};

// The code of `host_error` in `table`, else `otherwise`. Async-signal-safe.
int code_in(std::span<const HostError> table, int host_error, int otherwise) noexcept;

// Every entry of the environment ("NAME=value"), in the order the host keeps them.
std::vector<std::string> environment_entries();

// One transfer of at most `size` bytes into `buffer`: `got` is 0 only at the end of the
// file. Each host writes it; read() repeats it until `size` bytes or the end.
int read_once(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept;

// The break signals held on the main thread, or released: each host's own, beneath the
// holds that nest (hold_break_signals()). `outermost`: the first of the holds, which
// keeps what its release goes back to.
void block_break_signals(bool outermost) noexcept;
void unblock_break_signals() noexcept;

// Writes all `size` bytes with write(), one transfer after another: 0, or the code of the
// transfer that failed, or kGeneralFailure for one that took nothing. Async-signal-safe.
int write_whole(Handle file, const void* data, std::size_t size) noexcept;

}  // namespace reconv::host
