// Memory for the record loop's chunks, kept from one data file to the next. Fresh memory
// costs a page fault and a cleared page on its first touch: for the few MiB of the ring
// that each data file needs, as much as reading and writing the file when it is small.
// So the buffers of one file serve the next, grown where it needs more, and the program
// pays for them once. The main thread of a record loop is their only user, and so is
// each file's digest of its pieces for its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reconv {

// `bytes` rounded up so that a part of a slot's memory placed behind them starts where
// any object may.
constexpr std::size_t chunk_aligned(std::size_t bytes) noexcept {
    constexpr std::size_t unit = alignof(std::max_align_t);
    return (bytes + unit - 1) / unit * unit;
}

// At least `size` bytes for slot `slot` of the ring, not cleared: an earlier file's bytes
// stay in it until they are overwritten. Valid until the next call for the same slot.
std::uint8_t* chunk_memory(std::size_t slot, std::size_t size);
// The same for the slots of the pieces a digest is taken of (piece_digester.hpp), in
// memories of their own, one for each digest taken at a time (`memory`, below
// kPieceMemories): the record loop hands its new records over to be digested, and the
// restore digests the data file and the kept file side by side.
inline constexpr std::size_t kPieceMemories = 2;
std::uint8_t* piece_memory(std::size_t memory, std::size_t slot, std::size_t size);

// Writes a zero into every page of the `size` bytes at `bytes`, which hold nothing of use:
// their first touch, where they are fresh, is paid now.
void touch_chunk_memory(std::uint8_t* bytes, std::size_t size) noexcept;

}  // namespace reconv
