// A value-file line's decimal values, taken as the converter takes them: the line cut
// into its columns, each piece read as a number, each number encoded as a 6-byte real,
// and which piece is not a number at all.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "numbers/real6.hpp"
#include "records/data_files.hpp"
#include "valuefile/column_cut.hpp"

namespace reconv {

// Which pieces of a line keep it from giving a record: the first column (from 1) whose
// piece is not a number (the parser cannot read it, and it is not one of the writer's
// texts for a double that is not finite, see non_finite_text.hpp), and the first whose
// value has no 6-byte real; 0 where there is none.
struct LineFaults {
    std::size_t first_not_a_number = 0;
    std::size_t first_too_large = 0;
};

struct LineValues : LineFaults {
    ColumnPieces pieces;  // each column's text, views into the line
    // The parser's status for each piece: 0 when it read the whole piece as a number. A
    // piece it cannot read stands for 0.
    std::array<unsigned, kMaxColumns> parse_status{};
    std::array<Real6, kMaxColumns> reals{};  // each value's 6-byte real; zero bytes where it has none
    std::array<bool, kMaxColumns> fits{};    // whether the value has a 6-byte real
};

// The values of the `columns` columns (1 to kMaxColumns) of `line`, every column read
// and encoded even behind one that is too large or not a number.
LineValues read_line_values(std::string_view line, std::size_t columns) noexcept;

// What read_line_values() finds wrong with `line`, and nothing else: a dry run builds no
// record. A piece the parser takes by its fast path is a number whose 6-byte real exists
// (it is below 10^19), so only the other pieces are read to their values.
LineFaults line_faults(std::string_view line, std::size_t columns) noexcept;

// Whether `line` is the common line: `columns` pieces that the parser's fast path takes by
// their form (numbers/number_parser.hpp), between single commas, and nothing else. Its
// columns are then those pieces, it has no faults, and it holds no LF: a line that
// fits. False says only that the line must be cut and read to be known.
bool holds_plain_values(std::string_view line, std::size_t columns) noexcept;

}  // namespace reconv
