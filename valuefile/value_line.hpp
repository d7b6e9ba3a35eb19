// Line writing for the value files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "numbers/number_writer.hpp"
#include "records/data_files.hpp"

namespace reconv {

// The longest line of `columns` values: their texts, a comma between two, CR LF behind
// the last.
constexpr std::size_t value_line_max(std::size_t columns) noexcept { return columns * (kNumberTextMax + 1) + 1; }
inline constexpr std::size_t kValueLineMax = value_line_max(kMaxColumns);

// Writes the number texts of `values` (at most kMaxColumns) in column order with a single
// comma between two and CR LF after the last into `out` (room for
// value_line_max(values.size()) bytes); returns the length.
std::size_t format_value_line(std::span<const double> values, char* out) noexcept;

// The lines of `count` records, one after the other, each of `columns` values that lie at
// `decimals` as the old layout stores them (8 bytes each, least significant first), record
// after record; `out` has room for count x value_line_max(columns) bytes. Returns their
// length. The scanner writes a chunk's lines so, with no call for each line.
std::size_t format_value_lines(const std::uint8_t* decimals, std::size_t count, std::size_t columns,
                               char* out) noexcept;

}  // namespace reconv
