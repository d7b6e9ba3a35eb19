/*
 * Works out what one old record should become: scanner_line formats its doubles as text, and
 * decimals_of_line cuts a line into pieces and encodes them. Texts and encodings come from the
 * line alone, with the old doubles set beside them, so the same function serves scanned and edited
 * lines.
 */
#include "verify/expected_decimals.hpp"

#include <algorithm>

#include "records/double_le.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/line_values.hpp"
#include "valuefile/value_line.hpp"

namespace reconv::verify {

namespace {

// Picks up each double at the kind's own offset. Entries past kind.columns stay 0 and are no data,
// which is why scanner_line formats a span of kind.columns values only.
std::array<double, kMaxColumns> old_values(const DataFileKind& kind, const std::uint8_t* old_record) {
    std::array<double, kMaxColumns> values{};
    for (std::size_t column = 0; column < kind.columns; ++column)
        values[column] = load_double_le(old_record + kind.old_decimal_offsets[column]);
    return values;
}

}  // namespace

std::string scanner_line(const DataFileKind& kind, const std::uint8_t* old_record) {
    const std::array<double, kMaxColumns> values = old_values(kind, old_record);
    std::array<char, kValueLineMax> line{};
    std::size_t length = format_value_line({values.data(), kind.columns}, line.data());
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    return std::string(line.data(), std::min(length, kMaxLineLength));
}

ExpectedDecimals decimals_of_line(const DataFileKind& kind, const std::uint8_t* old_record, std::string_view line) {
    ExpectedDecimals expected;
    const std::array<double, kMaxColumns> values_before = old_values(kind, old_record);
    // The converter's own reading: where a value has no 6-byte real, the converter ends with 205.
    const LineValues values = read_line_values(line, kind.columns);
    for (std::size_t column = 0; column < kind.columns; ++column) {
        ExpectedDecimal& decimal = expected.columns[column];
        decimal.old_value = values_before[column];
        decimal.text = std::string(values.pieces.pieces[column]);
        decimal.fits = values.fits[column];
        // Where the value does not fit, bytes keeps its initial zeros, so fits has to be tested
        // before bytes is compared.
        if (decimal.fits) decimal.bytes = values.reals[column];
    }
    return expected;
}

}  // namespace reconv::verify
