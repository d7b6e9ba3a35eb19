#include "valuefile/line_reader.hpp"

#include <algorithm>

#include "host/fatal.hpp"

namespace reconv {

bool LineReader::fill() noexcept {
    if (position_ < end_) return true;
    if (file_ended_) return false;
    std::size_t got = 0;
    fatal::io_check(host::read(handle_, block_.data(), block_.size(), got));
    position_ = 0;
    end_ = got;
    // host::read delivers less than asked only at the end: no need to ask again.
    if (got < block_.size()) file_ended_ = true;
    return got != 0;
}

std::string_view LineReader::next_line() noexcept {
    // Nearly every line lies whole in the block with its CR and LF: it is handed out
    // where it stands, and nothing is read that the long way would not read as well.
    if (position_ < end_) {
        const char* const first = block_.data() + position_;
        const std::size_t available = end_ - position_;
        const char* const last = first + std::min(available, kMaxLineLength);
        const char* const stop = std::find_if(first, last, ends_line);
        if (stop != last && (*stop == kEndOfFileMark || stop + 1 != first + available)) {
            const std::size_t length = static_cast<std::size_t>(stop - first);
            position_ += length;
            last_cut_ = false;
            last_end_ = LineEnd::end_of_file_mark;
            if (*stop == kCarriageReturn) {
                ++position_;
                last_end_ = LineEnd::cr_alone;
                if (block_[position_] == kLineFeed) {
                    ++position_;
                    last_end_ = LineEnd::cr_lf;
                }
            }
            return {first, length};
        }
    }
    return next_line_across_blocks();
}

std::string_view LineReader::next_line_across_blocks() noexcept {
    std::size_t length = 0;
    while (length < kMaxLineLength && fill()) {
        const char* const first = block_.data() + position_;
        const char* const last = first + std::min(end_ - position_, kMaxLineLength - length);
        const char* stop = std::find_if(first, last, ends_line);
        std::copy(first, stop, line_.data() + length);
        length += static_cast<std::size_t>(stop - first);
        position_ += static_cast<std::size_t>(stop - first);
        if (stop != last) break;  // at a CR or an end-of-file mark
    }

    // Skip the rest of the line: up to and including its CR, and one LF behind that.
    // An end-of-file mark stays unread, so that every later line is empty.
    last_cut_ = false;
    last_end_ = LineEnd::end_of_file;
    while (fill()) {
        const char c = block_[position_];
        if (c == kEndOfFileMark) {
            last_end_ = LineEnd::end_of_file_mark;
            break;
        }
        ++position_;
        if (c == kCarriageReturn) {
            last_end_ = LineEnd::cr_alone;
            if (fill() && block_[position_] == kLineFeed) {
                ++position_;
                last_end_ = LineEnd::cr_lf;
            }
            break;
        }
        last_cut_ = true;
    }
    return {line_.data(), length};
}

bool LineReader::only_end_marks_remain() noexcept {
    while (fill()) {
        const char* const first = block_.data() + position_;
        const char* const last = block_.data() + end_;
        if (std::find_if(first, last, [](char c) { return c != kEndOfFileMark; }) != last) return false;
        position_ = end_;
    }
    return true;
}

}  // namespace reconv
