/*
 * Cuts a line into pieces, parses and encodes each one, and records failures per column instead of
 * stopping at the first.
 */
#include "valuefile/line_values.hpp"

#include <optional>

#include "numbers/number_parser.hpp"
#include "valuefile/non_finite_text.hpp"

namespace reconv {

LineValues read_line_values(std::string_view line, std::size_t columns) noexcept {
    LineValues values;
    values.pieces = cut_columns(line, columns);
    for (std::size_t column = 0; column < values.pieces.count; ++column) {
        const ParseResult parsed = parse_number(values.pieces.pieces[column]);
        values.parse_status[column] = parsed.status;
        // A text such as "INF" keeps its non-zero status but is not counted here. For "x,y" in two
        // columns the result stays 1, as y no longer finds it 0.
        if (parsed.status != 0 && values.first_not_a_number == 0 && !is_non_finite_text(values.pieces.pieces[column]))
            values.first_not_a_number = column + 1;
        const std::optional<Real6> encoded = encode_real6(parsed.value);
        values.fits[column] = encoded.has_value();
        if (encoded) values.reals[column] = *encoded;
        else if (values.first_too_large == 0) values.first_too_large = column + 1;
    }
    return values;
}

}  // namespace reconv
