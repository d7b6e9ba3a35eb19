// What a new file takes on a file system beside its own bytes, where the free count does
// not show it to the byte: the making needs room that the file system reserves and gives
// back (xfs's reservations for a creation and for the reservation itself, btrfs's reserve
// on mixed block groups), and the file keeps blocks of the file system's own (the map of
// its extents, a new block of its directory, a chunk of inodes, btrfs's checksums). Told
// from the file system's block size and its ways alone, as measured on each (README.md,
// "How much room a conversion needs"), so that a dry run that finds this room free
// promises a new file that the real run can make.
#pragma once

#include <cstdint>

#include "host/host.hpp"

namespace reconv::files {

struct NewFileRoom {
    std::uint64_t whole = 0;    // the file's bytes, in whole blocks
    std::uint64_t lasting = 0;  // the file system's own bytes that stay with the file once made
    std::uint64_t passing = 0;  // what its making needs free beyond those, given back once made
    std::uint64_t inodes = 0;   // where the file system counts them: the one it takes

    // What must be free to make it, and what it takes for good.
    std::uint64_t needed() const noexcept { return whole + lasting + passing; }
    std::uint64_t kept() const noexcept { return whole + lasting; }
    // What it needs beyond its whole blocks: the margin a dry run keeps for it.
    std::uint64_t margin() const noexcept { return lasting + passing; }
};

// The room a new file of `size` bytes takes on the file system that `facts` tell of.
NewFileRoom new_file_room(const host::SpaceFacts& facts, std::uint64_t size) noexcept;

}  // namespace reconv::files
