/*
 * Compares a file with the expected lines through one block, refilled once used up. A difference
 * or an early end is remembered and stops further comparing, and the final answer is drawn from
 * that state.
 */
#include "valuefile/scanned_lines_check.hpp"

#include <algorithm>

#include "host/fatal.hpp"

namespace reconv {

ScannedLinesCheck::ScannedLinesCheck(host::Handle file, std::string_view name)
    : file_(file), name_(name), block_(new char[kBlockSize]) {}

bool ScannedLinesCheck::fill() {
    if (at_ < end_) return true;
    if (file_ended_) return false;
    std::size_t got = 0;
    fatal::io_check(host::read(file_, block_.get(), kBlockSize, got), {fatal::Doing::reading, name_});
    at_ = 0;
    end_ = got;
    if (got < kBlockSize) file_ended_ = true;
    return got != 0;
}

bool ScannedLinesCheck::next(std::string_view line) {
    if (parted_at_ != 0 || ended_in_a_line_) return false;
    ++lines_;
    while (!line.empty()) {
        if (!fill()) {
            ended_in_a_line_ = true;
            return false;
        }
        // A line may span blocks: with 4 bytes unread, a 10-byte line is compared as 4 and, after
        // a refill, 6.
        const std::size_t n = std::min(line.size(), end_ - at_);
        if (line.substr(0, n) != std::string_view(block_.get() + at_, n)) {
            parted_at_ = lines_;
            return false;
        }
        at_ += n;
        line.remove_prefix(n);
    }
    return true;
}

std::uint64_t ScannedLinesCheck::first_difference() {
    if (parted_at_ != 0) return parted_at_;
    // All bytes before the end matched, so even a line broken off midway is no difference.
    if (ended_in_a_line_) return 0;
    // Every line held as the scanner writes it: anything behind them is the file's own.
    return fill() ? lines_ + 1 : 0;
}

}  // namespace reconv
