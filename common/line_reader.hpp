// Reading a value file line by line. A line ends at CR (with one LF directly behind it
// skipped too), an end-of-file mark (byte 26) or the end of the file, and holds at most
// 255 characters; the rest of a longer line is skipped up to its CR. From an
// end-of-file mark on, and at the end of the file, every line is empty.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/host.hpp"

namespace reconv {

inline constexpr std::size_t kMaxLineLength = 255;

class LineReader {
public:
    // Reads from `handle`, which stays the caller's to close.
    explicit LineReader(host::Handle handle) noexcept : handle_(handle) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its end; valid until the next call. A failed read ends the
    // program with its run-time error.
    std::string_view next_line() noexcept;

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr char kCarriageReturn = 13;
    static constexpr char kLineFeed = 10;
    static constexpr char kEndOfFileMark = 26;

    static bool ends_line(char c) noexcept { return c == kCarriageReturn || c == kEndOfFileMark; }
    // Makes at least one unread byte available; false at the end of the file.
    bool fill() noexcept;
    // The general way, byte by byte through as many blocks as the line spans.
    std::string_view next_line_across_blocks() noexcept;

    host::Handle handle_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool file_ended_ = false;
    std::array<char, kMaxLineLength> line_{};
    std::array<char, kBlockSize> block_{};
};

}  // namespace reconv
