/*
 * Maps a host's error number to its platform code by a linear search, leaving a disk-full match's
 * shortage in one atomic that all threads share.
 */
#include "host/host_errors.hpp"

#include <atomic>

#include "host/platform_codes.hpp"

namespace reconv::host {
namespace {

// The want of space behind the last kDiskFull, for last_space_shortage().
std::atomic<SpaceShortage> last_shortage{SpaceShortage::disk_full};
static_assert(std::atomic<SpaceShortage>::is_always_lock_free, "the fatal path reads it, perhaps in a signal handler");

}  // namespace

int code_in(std::span<const HostError> table, int host_error, int otherwise) noexcept {
    for (const HostError& row : table) {
        if (row.error != host_error) continue;
        // Other codes leave the earlier shortage standing, so it has meaning only after a
        // kDiskFull.
        if (row.code == kDiskFull) last_shortage.store(row.shortage, std::memory_order_relaxed);
        return row.code;
    }
    // No shortage is recorded here, even if `otherwise` is kDiskFull.
    return otherwise;
}

SpaceShortage last_space_shortage() noexcept { return last_shortage.load(std::memory_order_relaxed); }

}  // namespace reconv::host
