// Cutting a value-file line into the pieces of its columns.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "records/data_files.hpp"

namespace reconv {

struct ColumnPieces {
    std::array<std::string_view, kMaxColumns> pieces{};  // views into the line
    std::size_t count = 0;
};

// Columns 1 to k-1 each take the text before the next comma (empty when no comma is
// left, and the line then stays as it is) and that comma is removed; column k takes all
// that remains, commas included. So the last value always lands in column k. `columns`
// is 1 to kMaxColumns.
ColumnPieces cut_columns(std::string_view line, std::size_t columns) noexcept;

}  // namespace reconv
