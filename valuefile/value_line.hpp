// Line writing for the value files.
#pragma once

#include <cstddef>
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

}  // namespace reconv
