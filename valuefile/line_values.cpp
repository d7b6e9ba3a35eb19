/*
 * Turns a value-file line into results for its columns. The full reading cuts the line, then
 * parses and encodes each piece; the fault check makes the same cut but keeps no values and skips
 * pieces the fast path takes. Both note faults through one helper, so they judge a piece alike.
 * The plain test cuts nothing and walks the text number by number.
 */
#include "valuefile/line_values.hpp"

#include <optional>

#include "numbers/number_parser.hpp"
#include "valuefile/non_finite_text.hpp"

namespace reconv {

namespace {

// Counts column `column` (from 0), whose `piece` the parser read with `status`, and
// whose value has a 6-byte real where `fits`, among the line's faults.
void note_column(LineFaults& faults, std::size_t column, std::string_view piece, unsigned status, bool fits) noexcept {
    // A non-finite text has a nonzero status but is no fault. The first bad column stays, stored
    // as column + 1 because 0 means none: pieces "1", "x", "y" leave 2.
    if (status != 0 && faults.first_not_a_number == 0 && !is_non_finite_text(piece))
        faults.first_not_a_number = column + 1;
    if (!fits && faults.first_too_large == 0) faults.first_too_large = column + 1;
}

}  // namespace

LineValues read_line_values(std::string_view line, std::size_t columns) noexcept {
    LineValues values;
    values.pieces = cut_columns(line, columns);
    for (std::size_t column = 0; column < values.pieces.count; ++column) {
        const std::string_view piece = values.pieces.pieces[column];
        const ParseResult parsed = parse_number(piece);
        values.parse_status[column] = parsed.status;
        const std::optional<Real6> encoded = encode_real6(parsed.value);
        values.fits[column] = encoded.has_value();
        if (encoded) values.reals[column] = *encoded;
        // `values` goes in as its LineFaults base, so the faults land in the returned object
        // itself.
        note_column(values, column, piece, parsed.status, encoded.has_value());
    }
    return values;
}

LineFaults line_faults(std::string_view line, std::size_t columns) noexcept {
    LineFaults faults;
    const ColumnPieces pieces = cut_columns(line, columns);
    for (std::size_t column = 0; column < pieces.count; ++column) {
        const std::string_view piece = pieces.pieces[column];
        if (reads_by_fast_path(piece)) continue;
        const ParseResult parsed = parse_number(piece);
        note_column(faults, column, piece, parsed.status, encode_real6(parsed.value).has_value());
    }
    return faults;
}

bool holds_plain_values(std::string_view line, std::size_t columns) noexcept {
    for (std::size_t column = 1; column <= columns; ++column) {
        const std::size_t length = plain_number_length(line);
        if (length == 0) return false;
        line.remove_prefix(length);
        // With two columns, "1,2" is used up here and passes, while "1,2,3" leaves ",3" and fails.
        if (column == columns) return line.empty();
        if (line.empty() || line.front() != ',') return false;
        line.remove_prefix(1);
    }
    return false;
}

}  // namespace reconv
