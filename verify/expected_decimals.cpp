#include "verify/expected_decimals.hpp"

#include <algorithm>
#include <string_view>

#include "records/double_le.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/line_values.hpp"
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

    // The converter's own reading: where a value has no 6-byte real, the converter ends with 205.
    const LineValues values = read_line_values(std::string_view(line.data(), length), kind.columns);
    for (std::size_t column = 0; column < kind.columns; ++column) {
        ExpectedDecimal& decimal = expected.columns[column];
        decimal.text = std::string(values.pieces.pieces[column]);
        decimal.fits = values.fits[column];
        if (decimal.fits) decimal.bytes = values.reals[column];
    }
    return expected;
}

}  // namespace reconv::verify
