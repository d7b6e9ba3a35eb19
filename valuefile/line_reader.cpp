#include "valuefile/line_reader.hpp"

#include <algorithm>

namespace reconv {

bool LineReader::fill() noexcept {
    if (position_ < end_) return true;
    if (file_ended_) return false;
    std::size_t got = 0;
    if (const int code = host::read(handle_, block_.data(), block_.size(), got)) {
        const fatal::HeldFailure failure = fatal::HeldFailure::of(code, {fatal::Doing::reading, name_});
        if (!hold_failures_) failure.raise();
        held_failure_ = failure;
        file_ended_ = true;
        position_ = end_ = 0;
        return false;
    }
    position_ = 0;
    end_ = got;
    // host::read delivers less than asked only at the end: no need to ask again.
    if (got < block_.size()) file_ended_ = true;
    return got != 0;
}

std::string_view LineReader::next_line() noexcept {
    std::string_view line;
    if (next_line_in_block(line)) return line;
    return next_line_across_blocks();
}

bool LineReader::next_line_in_block(std::string_view& line) noexcept {
    // Nearly every line lies whole in the block with its CR and LF: it is handed out
    // where it stands, and nothing is read that the slow path would not read as well.
    if (position_ >= end_) return false;
    const char* const first = block_.data() + position_;
    const std::size_t available = end_ - position_;
    const char* const last = first + std::min(available, kMaxLineLength);
    const char* const stop = find_line_end(first, last);
    if (stop == last || (*stop != kEndOfFileMark && stop + 1 == first + available)) return false;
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
    line = {first, length};
    return true;
}

std::string_view LineReader::next_line_across_blocks() noexcept {
    std::size_t length = 0;
    while (length < kMaxLineLength && fill()) {
        const char* const first = block_.data() + position_;
        const char* const last = first + std::min(end_ - position_, kMaxLineLength - length);
        const char* stop = find_line_end(first, last);
        std::copy(first, stop, line_.data() + length);
        length += static_cast<std::size_t>(stop - first);
        position_ += static_cast<std::size_t>(stop - first);
        if (stop != last) break;  // at a CR or an end-of-file mark
    }

    // The line's end behind its characters: a CR (with one LF behind it), an end-of-file
    // mark, which stays unread so that every later line is empty, or the end of the file.
    // Anything else makes the line longer than 255 characters, which no value file may
    // hold: the reading ends there, and nothing of the rest is read.
    last_cut_ = false;
    last_end_ = LineEnd::end_of_file;
    if (fill()) {
        const char c = block_[position_];
        if (c == kEndOfFileMark) {
            last_end_ = LineEnd::end_of_file_mark;
        } else if (c == kCarriageReturn) {
            ++position_;
            last_end_ = LineEnd::cr_alone;
            if (fill() && block_[position_] == kLineFeed) {
                ++position_;
                last_end_ = LineEnd::cr_lf;
            }
        } else {
            last_cut_ = true;
            file_ended_ = true;
            position_ = end_ = 0;
        }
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
