// Reading a value file line by line. A line ends at CR (with one LF directly behind it
// skipped too), an end-of-file mark (byte 26) or the end of the file, and holds at most
// 255 characters. A longer line is cut there, and ends the reading: no value file may
// hold one, so nothing behind its first 255 characters is read. From an end-of-file mark
// on, at the end of the file, and behind a line cut, every line is empty.
//
// Beside each line the reader tells how it ended, so that the converter can tell a value
// file written whole by the scanner from one cut short or edited elsewhere.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/fatal.hpp"
#include "host/host.hpp"

namespace reconv {

inline constexpr std::size_t kMaxLineLength = 255;

// What ended the line last read.
enum class LineEnd {
    cr_lf,             // CR and LF, as the scanner writes every line
    cr_alone,          // a CR without an LF behind it
    end_of_file_mark,  // byte 26
    end_of_file,
};

// A line as the reader delivered it: its text without its end, how it ended, and whether
// it was longer than 255 characters (and cut there; its end is then not looked for, and
// `end` says the reading ended).
struct LineAsRead {
    std::string_view text;
    LineEnd end = LineEnd::end_of_file;
    bool cut = false;
};

// What a failed read does: end the program with its run-time error at once, or be held
// for the caller, who first finishes the work on the lines before it.
enum class OnReadFailure { end_program, hold };

class LineReader {
public:
    // Reads from `handle`, which stays the caller's to close; `name` is the file's, as the
    // program spells it, for the line that reports a failed read.
    LineReader(host::Handle handle, std::string_view name,
               OnReadFailure on_failure = OnReadFailure::end_program) noexcept
        : handle_(handle), name_(name), hold_failures_(on_failure == OnReadFailure::hold) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its end; valid until the next call.
    std::string_view next_line() noexcept;

    // Up to `count` lines of the scanner's own form (ended by CR and LF, fewer than 255
    // characters) that lie whole in the block read last, taken without reading: the fast
    // way through a value file. They are plain_text(), back to back with their ends, each
    // ended by its first CR. Stops before the first line of another form or one that
    // reaches past the block, which next_line() then reads as it would have; returns how
    // many it took.
    std::size_t next_plain_lines(std::size_t count) noexcept;
    // The lines the last next_plain_lines() took, back to back with their ends; valid until
    // the next call.
    std::string_view plain_text() const noexcept { return plain_text_; }

    // The first CR or end-of-file mark in [first, last), or last: within plain_text(), the
    // end of the line that starts at `first`.
    static const char* find_line_end(const char* first, const char* last) noexcept;

    // The read that failed, when failures are held: the line being read then, and every
    // line after it, came out empty as at the end of the file and must not be used.
    const fatal::HeldFailure& held_failure() const noexcept { return held_failure_; }

    // How the line last read ended, and whether it was longer than 255 characters (then
    // cut, the reading ended there: `last_end()` is the end of the file).
    LineEnd last_end() const noexcept { return last_end_; }
    bool last_was_cut() const noexcept { return last_cut_; }

    // Whether nothing but end-of-file marks follows the line last read. Reads the rest.
    bool only_end_marks_remain() noexcept;

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr char kCarriageReturn = 13;
    static constexpr char kLineFeed = 10;
    static constexpr char kEndOfFileMark = 26;

    // From `at`, the start of a line, plain lines 64 bytes at a time, while each
    // stretch shows them plainly so (where the core has SSE2; elsewhere none): adds them
    // to `taken`, up to `count`, and returns where the first line not taken starts.
    std::size_t plain_lines_by_stretches(std::size_t at, std::size_t count, std::size_t& taken) const noexcept;
    // The next line when it lies whole in the block read last (with its CR and the byte
    // behind it, or its end-of-file mark): true, and nothing is read. Otherwise false,
    // and nothing changes.
    bool next_line_in_block(std::string_view& line) noexcept;
    // Makes at least one unread byte available; false at the end of the file.
    bool fill() noexcept;
    // The slow path, through as many blocks as the line spans.
    std::string_view next_line_across_blocks() noexcept;

    host::Handle handle_;
    std::string_view name_;
    bool hold_failures_;
    fatal::HeldFailure held_failure_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool file_ended_ = false;
    LineEnd last_end_ = LineEnd::end_of_file;
    bool last_cut_ = false;
    std::string_view plain_text_;
    // Filled before they are read: not cleared.
    std::array<char, kMaxLineLength> line_;
    std::array<char, kBlockSize> block_;
};

inline const char* LineReader::find_line_end(const char* first, const char* last) noexcept {
#if defined(__SSE2__)
    // Sixteen bytes at a time where every x86-64 core can: one compare for each ending
    // byte and one mask of the bytes that matched.
    const __m128i carriage_return_bytes = _mm_set1_epi8(kCarriageReturn);
    const __m128i end_mark_bytes = _mm_set1_epi8(kEndOfFileMark);
    while (last - first >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return_bytes), _mm_cmpeq_epi8(bytes, end_mark_bytes)));
        if (found != 0) return first + std::countr_zero(static_cast<unsigned>(found));
        first += 16;
    }
#endif
    // Elsewhere, and for the rest, eight bytes at a time: lines are short, and the test of
    // both ending bytes stays in registers instead of a call per byte. A byte's top bit in
    // zero_bytes() marks a zero byte, and nothing else: no carry crosses from one byte into
    // the next, so the flags hold in either byte order.
    constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7FULL;
    constexpr auto zero_bytes = [](std::uint64_t word) { return ~(((word & low_bits) + low_bits) | word | low_bits); };
    constexpr std::uint64_t carriage_returns = 0x0101010101010101ULL * kCarriageReturn;
    constexpr std::uint64_t end_marks = 0x0101010101010101ULL * kEndOfFileMark;
    while (last - first >= 8) {
        std::uint64_t word;
        std::memcpy(&word, first, sizeof word);
        const std::uint64_t found = zero_bytes(word ^ carriage_returns) | zero_bytes(word ^ end_marks);
        if (found != 0) {
            const int bit =
                std::endian::native == std::endian::little ? std::countr_zero(found) : std::countl_zero(found);
            return first + bit / 8;
        }
        first += 8;
    }
    while (first != last && *first != kCarriageReturn && *first != kEndOfFileMark) ++first;
    return first;
}

inline std::size_t LineReader::next_plain_lines(std::size_t count) noexcept {
    const char* const block = block_.data();
    std::size_t taken = 0;
    std::size_t at = plain_lines_by_stretches(position_, count, taken);
    while (taken < count && at < end_) {
        const char* const first = block + at;
        const char* const stop = find_line_end(first, first + std::min(end_ - at, kMaxLineLength));
        // A CR within 255 characters with its LF behind it, both in the block; anything else
        // is for next_line().
        const std::size_t length = static_cast<std::size_t>(stop - first);
        if (length == std::min(end_ - at, kMaxLineLength) || *stop != kCarriageReturn || at + length + 1 == end_ ||
            stop[1] != kLineFeed)
            break;
        at += length + 2;
        ++taken;
    }
    plain_text_ = {block + position_, at - position_};
    position_ = at;
    if (taken != 0) {
        last_end_ = LineEnd::cr_lf;
        last_cut_ = false;
    }
    return taken;
}

inline std::size_t LineReader::plain_lines_by_stretches(std::size_t at, std::size_t count,
                                                        std::size_t& taken) const noexcept {
#if defined(__SSE2__)
    // A stretch's CRs, end-of-file marks and LFs one byte behind, as masks of its bytes: its
    // lines are plain where it holds no mark and every CR has its LF, and the first CR in
    // it ends the line begun before it within 254 characters. Anything else, and the last
    // bytes of the block, are left to the line-by-line way, from the start of the line.
    const char* const block = block_.data();
    const __m128i carriage_return_bytes = _mm_set1_epi8(kCarriageReturn);
    const __m128i end_mark_bytes = _mm_set1_epi8(kEndOfFileMark);
    const __m128i line_feed_bytes = _mm_set1_epi8(kLineFeed);
    constexpr std::size_t kStretch = 64;
    std::size_t line_start = at;
    std::size_t stretch = at;
    while (taken < count && stretch + kStretch + 1 <= end_) {
        std::uint64_t ends = 0, marks = 0, feeds = 0;
        for (std::size_t part = 0; part < kStretch; part += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + stretch + part));
            const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + stretch + part + 1));
            const auto mask = [](__m128i matches) {
                return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches)));
            };
            ends |= mask(_mm_cmpeq_epi8(bytes, carriage_return_bytes)) << part;
            marks |= mask(_mm_cmpeq_epi8(bytes, end_mark_bytes)) << part;
            feeds |= mask(_mm_cmpeq_epi8(behind, line_feed_bytes)) << part;
        }
        if ((marks | (ends & ~feeds)) != 0) break;
        if (ends == 0) {
            stretch += kStretch;
            if (stretch - line_start >= kMaxLineLength) break;
            continue;
        }
        if (stretch + static_cast<std::size_t>(std::countr_zero(ends)) - line_start >= kMaxLineLength) break;
        // Lines are short: a stretch ends few, taken one by one up to `count`.
        for (std::uint64_t left = ends; left != 0 && taken < count; left &= left - 1) {
            line_start = stretch + static_cast<std::size_t>(std::countr_zero(left)) + 2;
            ++taken;
        }
        stretch = std::max(stretch + kStretch, line_start);
    }
    return line_start;
#else
    static_cast<void>(count);
    static_cast<void>(taken);
    return at;
#endif
}

}  // namespace reconv
