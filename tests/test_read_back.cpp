// A value written by the number writer and read back by the parser: for magnitudes
// below 10^15 the six-byte real is the written decimal text rounded once to 40 bits,
// halves away from zero, checked by exact arithmetic.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "numbers/number_parser.hpp"
#include "numbers/number_writer.hpp"
#include "numbers/real6.hpp"
#include "support/exact.hpp"
#include "support/extended_text.hpp"

namespace reconv {
namespace {

using test::Rounded;
using test::RoundMode;

Real6 expected_real6(const std::string& text) {
    const Rounded r = test::round_decimal_to_binary(text, 40, RoundMode::half_away);
    Real6 bytes{};
    if (r.significand.is_zero()) return bytes;
    const int exponent_byte = r.exponent + 39 + 129;
    EXPECT_TRUE(exponent_byte >= 1 && exponent_byte <= 255) << text;
    const std::uint64_t fraction = r.significand.low_u64() - (std::uint64_t{1} << 39);
    bytes[0] = static_cast<std::uint8_t>(exponent_byte);
    for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    if (r.negative) bytes[5] |= 0x80;
    return bytes;
}

// Prices, amounts and balances, values on and beside the hundredths' ties, and
// magnitudes from the tiny to just below 10^15.
double random_value(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    const double sign = random() % 2 ? -1 : 1;
    switch (random() % 4) {
        case 0: return sign * static_cast<double>(random() % 100000000) / 100;
        case 1: return sign * (static_cast<double>(random() % 1000000) + 0.005 * static_cast<double>(random() % 3));
        case 2: return sign * std::pow(10.0, unit(random) * 20 - 5) * (1 - 1e-16);
        default:
            return sign * std::nextafter(static_cast<double>(random() % 1000000) / 1000, random() % 2 ? 0.0 : 1e300);
    }
}

TEST(WrittenAndReadBack, SixByteRealIsTheTextRoundedOnce) {
    std::mt19937_64 random(17);
    char text[kNumberTextMax];
    for (int i = 0; i < 200000; ++i) {
        double value = random_value(random);
        if (!(std::fabs(value) < 1e15)) value = std::fmod(value, 1e15);
        const std::string written(text, write_number(value, text));
        const ParseResult parsed = parse_number(written);
        ASSERT_EQ(parsed.status, 0u) << written;
        // At most 17 digits with two decimals: the exact text rounded once to 64 bits.
        ASSERT_TRUE(parsed.value.same_bits(test::extended_nearest_to(written))) << written;
        const std::optional<Real6> bytes = encode_real6(parsed.value);
        ASSERT_TRUE(bytes.has_value()) << written;
        ASSERT_EQ(*bytes, expected_real6(written)) << written << " from " << value;
    }
}

TEST(WrittenAndReadBack, SpecialTextsAndTheExponentForm) {
    char text[kNumberTextMax];
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), infinity, -infinity}) {
        const ParseResult parsed = parse_number(std::string_view(text, write_number(value, text)));
        EXPECT_NE(parsed.status, 0u);
        EXPECT_TRUE(parsed.value.same_bits(Extended{}));
    }
    // Negative values that round to zero come back as negative zero, stored as zero.
    const ParseResult minus_zero = parse_number(std::string_view(text, write_number(-0.004, text)));
    EXPECT_TRUE(minus_zero.value.same_bits(-Extended{}));
    // The exponent form reads back as its 18 significant digits, rounded once while the
    // power of ten stays exact (up to 10^27).
    for (const double value : {1e36, -1e36, 1.2345678901234567e37, 1.7e38, 9.87654321e44}) {
        const std::string written(text, write_number(value, text));
        ASSERT_EQ(written.size(), 26u) << written;
        const ParseResult parsed = parse_number(written);
        ASSERT_EQ(parsed.status, 0u) << written;
        EXPECT_TRUE(parsed.value.same_bits(test::extended_nearest_to(written))) << written;
    }
}

}  // namespace
}  // namespace reconv
