// Whether a value file fits its data file: one line per record, each ended by CR LF and
// no longer than 255 characters, each holding as many values as a record has and each
// value a number, after the last record nothing but end-of-file marks, and the whole file
// no larger than its records' lines can be. The scanner's own files always fit; a scan
// cut short, a file saved with other line ends or with a byte-order mark, a line edited
// by hand into something else or a data file that grew since the scan never do, and their
// records must not be rebuilt with values the scan did not deliver.
//
// A misfit is told as what did not fit and where; the programs' words for it are theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "valuefile/line_reader.hpp"

namespace reconv {

struct LineMisfit {
    enum class Kind : std::uint8_t {
        not_cr_lf,          // `line` does not end in CR LF (a CR alone, an LF joining two lines, an end-of-file mark)
        too_long,           // `line` is longer than 255 characters
        ends_early,         // the file ends before `line`, with `records` records to go by
        more_lines,         // the file goes on behind the line of the last of its `records` records
        not_a_number,       // value `value` of `line` is not a number (see line_values.hpp)
        value_count,        // `line` holds `value` values, not as many as a record has
        byte_order_mark,    // the file begins with a byte-order mark (`line` is 1)
        lf_alone,           // the lines end in LF alone from `line` on
        cut_short,          // the file ends in the middle of `line`, as a scan cut short leaves it
        larger_than_lines,  // the file's `bytes` are more than the lines of its `records` records can be
    };
    Kind kind = Kind::not_cr_lf;
    std::uint64_t line = 0;     // from 1: the line that does not fit, or the first one missing; 0 for the file
    std::uint64_t records = 0;  // ends_early, more_lines, larger_than_lines: the records the data file holds
    std::size_t value = 0;      // not_a_number: the value's column, from 1; value_count: the values held
    std::uint64_t bytes = 0;    // larger_than_lines: the file's size

    friend bool operator==(const LineMisfit&, const LineMisfit&) = default;
};

// The most that one record's line can take in a value file: 255 characters and CR LF.
inline constexpr std::uint64_t kMaxLineBytes = kMaxLineLength + 2;

// Why a value file of `bytes` bytes cannot fit a data file of `records` records: it is
// larger than their lines can be, whatever it holds. Known before a byte of it is read;
// so a file of many gigabytes, or a sparse one, costs nothing to refuse. A data file of
// no records takes an empty value file, as the scanner writes it.
std::optional<LineMisfit> size_misfit(std::uint64_t bytes, std::uint64_t records) noexcept;

// Why line `line_number` (from 1), just read, does not fit a data file of `records`
// records, or nothing when it fits. Cheap for a line that fits: every line comes here.
std::optional<LineMisfit> line_misfit(const LineAsRead& line, std::uint64_t line_number,
                                      std::uint64_t records) noexcept;

// The misfit of a value file that goes on behind the line of its last record.
LineMisfit more_lines_than(std::uint64_t records) noexcept;

// Why line `line_number` (from 1), whose line end fits, cannot give the `columns` values
// of a record, value `column` (from 1) being the first that is not a number: a byte-order
// mark before it, too few or too many values, or that value itself. Only for a line with
// such a value: a line with too few or too many always has one.
LineMisfit not_a_number(std::string_view line, std::uint64_t line_number, std::size_t columns,
                        std::size_t column) noexcept;

}  // namespace reconv
