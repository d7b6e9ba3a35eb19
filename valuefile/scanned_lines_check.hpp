// Whether a value file holds what the scanner writes: given the scanner's lines in turn,
// it reads the file beside them and finds the first line where the two part. A file that
// ends before the lines do, having held them until there (a scan cut short, a file the
// data file has grown past), holds no line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host.hpp"

namespace reconv {

class ScannedLinesCheck {
public:
    // Reads from `file`, which stays the caller's to close; `name` is the file's, as the
    // program spells it, for the line that reports a failed read, which ends the program.
    ScannedLinesCheck(host::Handle file, std::string_view name);

    // The scanner's next line, its CR LF included: false once the two have parted or the
    // file has ended, and no further line can change the answer.
    bool next(std::string_view line);
    // Once the last line is given (or next() said false): the first line, from 1, where the
    // file holds what the scanner does not write, or 0 where it holds nothing else.
    std::uint64_t first_difference();

private:
    // Makes at least one unread byte available; false at the end of the file.
    bool fill();

    static constexpr std::size_t kBlockSize = 64 * 1024;

    host::Handle file_;
    std::string_view name_;
    std::unique_ptr<char[]> block_;
    std::size_t at_ = 0, end_ = 0;
    bool file_ended_ = false;
    std::uint64_t lines_ = 0;       // given so far
    std::uint64_t parted_at_ = 0;   // the line where the two parted, or 0
    bool ended_in_a_line_ = false;  // the file ended before the lines did
};

}  // namespace reconv
