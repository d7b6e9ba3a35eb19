#include "verify/expected_decimals.hpp"

#include <algorithm>
#include <string_view>

#include "numbers/number_parser.hpp"
#include "records/double_le.hpp"
#include "valuefile/column_cut.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_line.hpp"

namespace reconv::verify {

ExpectedDecimals expected_decimals(const DataFileKind& kind, const std::uint8_t* old_record) {
    ExpectedDecimals expected;

    std::array<double, kMaxColumns> old_values{};
    for (std::size_t column = 0; column < kind.columns; ++column) {
        old_values[column] = load_double_le(old_record + kind.old_decimal_offsets[column]);
        expected.columns[column].old_value = old_values[column];
    }

    // The line as the scanner writes it, without its CR LF, and as much of it as the
    // converter's line reader takes.
    std::array<char, kValueLineMax> line{};
    std::size_t length = format_value_line({old_values.data(), kind.columns}, line.data());
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    length = std::min(length, kMaxLineLength);

    const ColumnPieces pieces = cut_columns(std::string_view(line.data(), length), kind.columns);
    for (std::size_t column = 0; column < kind.columns; ++column) {
        ExpectedDecimal& decimal = expected.columns[column];
        decimal.text = std::string(pieces.pieces[column]);
        const Extended value = parse_number(pieces.pieces[column]).value;
        // The converter's own encoder: where it has no 6-byte real, the converter ends with 205.
        const std::optional<Real6> encoded = encode_real6(value);
        decimal.fits = encoded.has_value();
        if (encoded) decimal.bytes = *encoded;
    }
    return expected;
}

}  // namespace reconv::verify
