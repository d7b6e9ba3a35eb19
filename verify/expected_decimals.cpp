#include "verify/expected_decimals.hpp"

#include <algorithm>
#include <string_view>

#include "common/column_cut.hpp"
#include "common/line_reader.hpp"
#include "common/number_parser.hpp"
#include "common/value_line.hpp"

namespace reconv::verify {

namespace {

constexpr int kLargestExponent = 126;  // 2^126 <= |x| < 2^127 is the top binade
constexpr int kDroppedBits = 64 - 40;
constexpr std::uint64_t kAllFortyOnes = (std::uint64_t{1} << 40) - 1;

}  // namespace

bool fits_real6(Extended value) noexcept {
    if (value.is_zero()) return true;
    if (!value.is_finite()) return false;
    if (value.exponent() != kLargestExponent) return value.exponent() < kLargestExponent;
    // In the top binade only a rounding carry out of forty ones overflows.
    const std::uint64_t kept = value.significand() >> kDroppedBits;
    const bool rounds_up = ((value.significand() >> (kDroppedBits - 1)) & 1) != 0;
    return !(kept == kAllFortyOnes && rounds_up);
}

ExpectedDecimals expected_decimals(const DataFileKind& kind, const std::uint8_t* old_record) {
    ExpectedDecimals expected;
    expected.count = kind.columns;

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
        decimal.fits = fits_real6(value);
        if (decimal.fits) encode_real6(value, decimal.bytes.data());
    }
    return expected;
}

}  // namespace reconv::verify
