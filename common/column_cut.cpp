/*
 * Cuts a line at its commas into the number of pieces asked for, held to kMaxColumns.
 */
#include "common/column_cut.hpp"

namespace reconv {

ColumnPieces cut_columns(std::string_view line, std::size_t columns) noexcept {
    ColumnPieces result;
    if (columns == 0) return result;
    if (columns > kMaxColumns) columns = kMaxColumns;
    for (std::size_t column = 0; column + 1 < columns; ++column) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;  // an empty piece; the line stays
        result.pieces[column] = line.substr(0, comma);
        line.remove_prefix(comma + 1);
    }
    // The last piece takes all that is left, commas included: "a,b,c" in two columns gives "a" and
    // "b,c", while "a" in three gives two empty pieces and then "a".
    result.pieces[columns - 1] = line;
    result.count = columns;
    return result;
}

}  // namespace reconv
