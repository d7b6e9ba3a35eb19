// What the hosts share beneath host.hpp, written once for both: how a host's error
// numbers become platform codes (a table per host, read by one lookup that also records
// the want of space of a kDiskFull) and its codes of processor exceptions the table's
// exceptions, the environment read by one rule, a text read into a buffer grown until it
// fits, and a read and a write of every byte asked on the host's single transfers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// A host's own code of a processor exception (a signal, a signal's code, the code of an
// exception record) and the exception of the programs' table it stands for.
struct HostException {
    std::uint32_t code;
    std::uint32_t exception;
};

// The exception that `code` stands for in `table`, else `otherwise`. Async-signal-safe.
std::uint32_t exception_in(std::span<const HostException> table, std::uint32_t code, std::uint32_t otherwise) noexcept;

// The text that `call(buffer, size)` writes into a buffer of `size` characters, the buffer
// made larger while it is too small: the call answers the length it wrote, else `size` or
// more where it needs more (the length it needs, where it tells), or nullopt on another
// failure. Nullopt too where a buffer past `limit` characters is still too small.
template <typename Char, typename Call>
std::optional<std::basic_string<Char>> grown_text(std::size_t first, std::size_t limit, Call call) {
    std::basic_string<Char> buffer(first, Char{});
    for (;;) {
        const std::optional<std::size_t> length = call(buffer.data(), buffer.size());
        if (!length) return std::nullopt;
        if (*length < buffer.size()) {
            buffer.resize(*length);
            return buffer;
        }
        if (buffer.size() > limit) return std::nullopt;
        buffer.resize(std::max(buffer.size() * 2, *length + 1));
    }
}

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

// The action recorded by act_on_break(), run by the host's handler of a break signal that
// is not held (or by the release of one that came while held), once: then the program is
// ending, and no later signal runs it again. Async-signal-safe.
void run_break_action() noexcept;

// Writes all `size` bytes with write(), one transfer after another: 0, or the code of the
// transfer that failed, or kGeneralFailure for one that took nothing. Async-signal-safe.
int write_whole(Handle file, const void* data, std::size_t size) noexcept;

}  // namespace reconv::host
