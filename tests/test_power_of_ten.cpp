// Power-of-ten scaling: the binary powers against the exact integer powers, the exact
// small factors, and the ends of the extended range.
#include <gtest/gtest.h>

#include "numbers/power_of_ten.hpp"
#include "support/exact.hpp"

namespace reconv {
namespace {

using test::BigUint;

// numerator / denominator rounded once to an extended value, halves to even.
Extended nearest_extended(const BigUint& numerator, const BigUint& denominator) {
    // Scale the quotient to 66 or more bits, so that the round bit is exact and the
    // remainder says whether anything lies behind it.
    const long shift = 66 - static_cast<long>(numerator.bit_length()) + static_cast<long>(denominator.bit_length());
    BigUint scaled = numerator;
    BigUint divisor = denominator;
    if (shift > 0) scaled <<= static_cast<std::size_t>(shift);
    else divisor <<= static_cast<std::size_t>(-shift);
    BigUint quotient, remainder;
    BigUint::divmod(scaled, divisor, quotient, remainder);
    const std::size_t length = quotient.bit_length();
    const std::size_t cut = length - 64;
    BigUint kept = quotient >> cut;
    const bool round_bit = quotient.bit(cut - 1);
    bool behind = !remainder.is_zero();
    for (std::size_t i = 0; i + 1 < cut; ++i) behind = behind || quotient.bit(i);
    if (round_bit && (behind || kept.bit(0))) kept += 1;
    long exponent = static_cast<long>(length) - 1 - shift;
    if (kept.bit_length() > 64) {
        kept >>= 1;
        ++exponent;
    }
    return Extended::from_parts(false, static_cast<std::uint16_t>(exponent + Extended::kBias), kept.low_u64());
}

std::string describe(const Extended& x) {
    char text[64];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.biased_exponent(),
                  static_cast<unsigned long long>(x.significand()));
    return text;
}

TEST(PowerOfTen, BinaryPowersAreTheNearestExtendedValues) {
    for (std::size_t j = 0; j < kBinaryPowersOfTen.size(); ++j) {
        const unsigned power = 8u << j;
        const Extended exact = nearest_extended(BigUint::power(10, power), 1);
        EXPECT_EQ(describe(kBinaryPowersOfTen[j]), describe(exact)) << "10^" << power;
    }
}

TEST(PowerOfTen, SmallFactorsAreExactAndDivisionRoundsOnce) {
    const Extended one = Extended::from_integer(1);
    for (unsigned n = 0; n <= 27; ++n) {
        const BigUint power = BigUint::power(10, n);
        EXPECT_EQ(describe(scale_by_power_of_ten(one, static_cast<int>(n))), describe(nearest_extended(power, 1)))
            << "10^" << n;
        EXPECT_EQ(describe(scale_by_power_of_ten(one, -static_cast<int>(n))), describe(nearest_extended(1, power)))
            << "10^-" << n;
        // 7 x 10^n and 7 / 10^n: one rounding of the exact result.
        const Extended seven = Extended::from_integer(7);
        EXPECT_EQ(describe(scale_by_power_of_ten(seven, static_cast<int>(n))),
                  describe(nearest_extended(power * 7, 1)));
        EXPECT_EQ(describe(scale_by_power_of_ten(seven, -static_cast<int>(n))), describe(nearest_extended(7, power)));
    }
}

TEST(PowerOfTen, SignAndZeroPassThrough) {
    const Extended minus_three = -Extended::from_integer(3);
    EXPECT_TRUE(scale_by_power_of_ten(minus_three, 2).same_bits(-Extended::from_integer(300)));
    EXPECT_TRUE(scale_by_power_of_ten(-Extended{}, -2).same_bits(-Extended{}));
    EXPECT_TRUE(scale_by_power_of_ten(minus_three, 0).same_bits(minus_three));
}

TEST(PowerOfTen, EndsOfTheExtendedRange) {
    const Extended one = Extended::from_integer(1);
    // The largest extended value is about 1.19 x 10^4932, the smallest normal one about
    // 3.36 x 10^-4932.
    EXPECT_TRUE(scale_by_power_of_ten(one, 4932).is_finite());
    EXPECT_TRUE(scale_by_power_of_ten(one, 4933).is_infinity());
    EXPECT_FALSE(scale_by_power_of_ten(one, -4931).is_zero());
    EXPECT_TRUE(scale_by_power_of_ten(one, -4933).is_zero());
    EXPECT_TRUE(scale_by_power_of_ten(one, kMaxPowerOfTen).is_infinity());
    EXPECT_TRUE(scale_by_power_of_ten(one, -kMaxPowerOfTen).is_zero());
    // Beyond 10^4096 one step of it comes first, then the rest: 10^4100 is c x 10^4.
    EXPECT_TRUE(scale_by_power_of_ten(one, 4100).same_bits(kBinaryPowersOfTen[9] * Extended::from_integer(10000)));
    EXPECT_TRUE(
        scale_by_power_of_ten(one, -4100).same_bits(one / kBinaryPowersOfTen[9] / Extended::from_integer(10000)));
}

}  // namespace
}  // namespace reconv
