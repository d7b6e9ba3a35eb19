#include "valuefile/column_cut.hpp"

#include <algorithm>

namespace reconv {

ColumnPieces cut_columns(std::string_view line, std::size_t columns) noexcept {
    ColumnPieces result;
    if (columns == 0) return result;
    if (columns > kMaxColumns) columns = kMaxColumns;
    // The pieces are a few characters long: a plain scan beats a library search call.
    const char* rest = line.data();
    const char* const end = rest + line.size();
    for (std::size_t column = 0; column + 1 < columns; ++column) {
        const char* const comma = std::find(rest, end, ',');
        if (comma == end) continue;  // an empty piece; the line stays
        result.pieces[column] = {rest, static_cast<std::size_t>(comma - rest)};
        rest = comma + 1;
    }
    result.pieces[columns - 1] = {rest, static_cast<std::size_t>(end - rest)};
    result.count = columns;
    return result;
}

}  // namespace reconv
