#include "host/host_common.hpp"

#include <atomic>

#include "host/ascii_case.hpp"
#include "host/platform_codes.hpp"

namespace reconv::host {
namespace {

// The holds of the break signals that have not been released. The main thread's alone;
// the fatal path holds them too, on its way out, and never lets them go.
int break_holds = 0;

// The action a break signal runs, recorded on the main thread and taken where the signal
// is handled (on the main thread on POSIX hosts, on a thread of the system's own on
// Windows): none, recorded, or taken (the program is ending, and it stays so).
enum ActionState : int { kNoAction, kActionRecorded, kActionTaken };
std::atomic<int> action_state{kNoAction};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler takes it");
BreakAction break_action = nullptr;

// The want of space behind the last kDiskFull, for last_space_shortage().
std::atomic<SpaceShortage> last_shortage{SpaceShortage::disk_full};
static_assert(std::atomic<SpaceShortage>::is_always_lock_free, "the fatal path reads it, perhaps in a signal handler");

}  // namespace

std::string with_trailing_separator(std::string path) {
    if (path.empty() || !is_separator(path.back())) path += separator();
    return path;
}

int code_in(std::span<const HostError> table, int host_error, int otherwise) noexcept {
    for (const HostError& row : table) {
        if (row.error != host_error) continue;
        if (row.code == kDiskFull) last_shortage.store(row.shortage, std::memory_order_relaxed);
        return row.code;
    }
    return otherwise;
}

std::uint32_t exception_in(std::span<const HostException> table, std::uint32_t code, std::uint32_t otherwise) noexcept {
    for (const HostException& row : table)
        if (row.code == code) return row.exception;
    return otherwise;
}

SpaceShortage last_space_shortage() noexcept { return last_shortage.load(std::memory_order_relaxed); }

// Names that begin with '=' (Windows' current directories of its drives) match no name.
std::string environment_value(std::string_view name) {
    for (const std::string& entry : environment_entries()) {
        const std::string_view text(entry);
        if (text.size() <= name.size() || text[name.size()] != '=') continue;
        if (equal_ignoring_case(text.substr(0, name.size()), name)) return std::string(text.substr(name.size() + 1));
    }
    return {};
}

// Every hold blocks them, so that one the fatal path takes while a hold is being taken
// still blocks them.
void hold_break_signals() noexcept { block_break_signals(break_holds++ == 0); }

void release_break_signals() noexcept {
    if (break_holds > 0 && --break_holds == 0) unblock_break_signals();
}

void act_on_break(BreakAction action) noexcept {
    // Taken by a break signal already: the program is ending, and the action is its handler's.
    if (action_state.exchange(kNoAction) == kActionTaken) park_thread();
    if (action == nullptr) return;
    break_action = action;
    action_state.store(kActionRecorded);
}

void run_break_action() noexcept {
    int recorded = kActionRecorded;
    if (action_state.compare_exchange_strong(recorded, kActionTaken)) break_action();
}

// Descriptors 1 and 2 on both hosts: POSIX numbers them so, and the Windows run-time
// library keeps its own table of them in the same order.
Handle standard_output() noexcept { return 1; }
Handle standard_error() noexcept { return 2; }

int read(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < size) {
        std::size_t n = 0;
        if (const int code = read_once(file, bytes + got, size - got, n)) return code;
        if (n == 0) break;
        got += n;
    }
    return 0;
}

int write_whole(Handle file, const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        std::size_t written = 0;
        if (const int code = write(file, bytes, size, written)) return code;
        if (written == 0) return kGeneralFailure;
        bytes += written;
        size -= written;
    }
    return 0;
}

}  // namespace reconv::host
