// The decimal quotient n / 10^d: against exact arithmetic on a table of edges and on
// random integers, and against the extended division it stands in for on millions.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "numbers/decimal_quotient.hpp"
#include "numbers/power_of_ten.hpp"
#include "support/exact.hpp"
#include "support/extended_text.hpp"

namespace reconv {
namespace {

using test::describe;

// n with a decimal point `decimals` digits from the right, as the parser's texts hold it.
std::string decimal_text(std::uint64_t n, int decimals, bool negative) {
    const std::string digits = std::to_string(n);
    const auto point = static_cast<std::size_t>(decimals);
    const std::size_t integer_digits = digits.size() > point ? digits.size() - point : 0;
    std::string text = negative ? "-" : "";
    text.append(digits, 0, integer_digits);
    if (integer_digits == 0) text += '0';
    text += '.';
    text.append(point - (digits.size() - integer_digits), '0');
    text.append(digits, integer_digits);
    return text;
}

void expect_exact_rounding(std::uint64_t n, int decimals, bool negative) {
    const std::string text = decimal_text(n, decimals, negative);
    const Extended expected = test::extended_nearest_to(text);
    const Extended got = decimal_quotient(n, decimals, negative);
    EXPECT_TRUE(got.same_bits(expected)) << text << ": " << describe(got) << " instead of " << describe(expected);
}

// An integer of a random bit length, so that short and long ones are equally common.
std::uint64_t random_integer(std::mt19937_64& random) {
    const unsigned bits = 1 + static_cast<unsigned>(random() % 64);
    const std::uint64_t value = random() >> (64 - bits);
    return value | (std::uint64_t{1} << (bits - 1));
}

TEST(DecimalQuotient, KnownValues) {
    struct Row {
        std::uint64_t n;
        int decimals;
        bool negative;
        Extended expected;
    };
    const Row rows[] = {
        {1, 1, false, Extended::from_parts(false, 0x3FFB, 0xCCCCCCCCCCCCCCCD)},    // 0.1, rounded up
        {1, 2, false, Extended::from_parts(false, 0x3FF8, 0xA3D70A3D70A3D70A)},    // 0.01, rounded down
        {1, 2, true, Extended::from_parts(true, 0x3FF8, 0xA3D70A3D70A3D70A)},      // -0.01
        {125, 3, false, Extended::from_parts(false, 0x3FFC, 0x8000000000000000)},  // 0.125, exact
        {1000000000, 9, true, Extended::from_parts(true, 0x3FFF, 0x8000000000000000)},
        {~std::uint64_t{0}, 0, false, Extended::from_parts(false, 0x403E, ~std::uint64_t{0})},
        {0, 0, false, Extended{}},
        {0, 9, true, -Extended{}},
    };
    for (const Row& row : rows) {
        const Extended got = decimal_quotient(row.n, row.decimals, row.negative);
        EXPECT_TRUE(got.same_bits(row.expected))
            << decimal_text(row.n, row.decimals, row.negative) << ": " << describe(got);
    }
}

TEST(DecimalQuotient, EdgesRoundOnceAsExactArithmeticSays) {
    // Zeros of both signs, one digit, exact quotients, powers of two and of ten and their
    // neighbours, the largest integers of 19 digits and the ends of the 64-bit range,
    // each with every number of decimals.
    const std::uint64_t edges[] = {
        0,
        1,
        5,
        9,
        125,
        999,
        1000,
        1001,
        4294967295u,
        4294967296u,
        1000000000,
        999999999999999999u,
        1000000000000000000u,
        9999999999999999999u,
        (std::uint64_t{1} << 63) - 1,
        std::uint64_t{1} << 63,
        (std::uint64_t{1} << 63) + 1,
        ~std::uint64_t{0} - 1,
        ~std::uint64_t{0},
    };
    for (int decimals = 0; decimals <= kMaxQuotientDecimals; ++decimals) {
        for (const std::uint64_t n : edges) {
            for (const bool negative : {false, true}) expect_exact_rounding(n, decimals, negative);
        }
        // 10^d - 1, 10^d and 10^d + 1: just below, at and just above one.
        for (const std::uint64_t n : {kPowersOfTen[decimals] - 1, kPowersOfTen[decimals], kPowersOfTen[decimals] + 1}) {
            if (n != 0) expect_exact_rounding(n, decimals, false);
        }
    }
}

TEST(DecimalQuotient, RandomIntegersRoundOnceAsExactArithmeticSays) {
    std::mt19937_64 random(29);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t n = random_integer(random);
        expect_exact_rounding(n, static_cast<int>(random() % (kMaxQuotientDecimals + 1)), (random() & 1) != 0);
        if (HasFailure()) return;
    }
}

TEST(DecimalQuotient, SameBitsAsTheExtendedDivision) {
    const auto check = [](std::uint64_t n, int decimals, bool negative) {
        Extended expected = scale_by_power_of_ten(Extended::from_integer(n), -decimals);
        if (negative) expected = -expected;
        const Extended fast = decimal_quotient(n, decimals, negative);
        ASSERT_TRUE(fast.same_bits(expected)) << n << " / 10^" << decimals << (negative ? " negated" : "") << ": "
                                              << describe(fast) << " instead of " << describe(expected);
    };
    // Zeros of both signs, the ends of the 64-bit range, exact quotients, and the
    // largest integers of 19 digits.
    for (int decimals = 0; decimals <= kMaxQuotientDecimals; ++decimals) {
        for (const std::uint64_t n :
             {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{125}, std::uint64_t{1000000000},
              std::uint64_t{9999999999999999999u}, std::uint64_t{1} << 63, ~std::uint64_t{0}, ~std::uint64_t{0} - 1}) {
            check(n, decimals, false);
            check(n, decimals, true);
        }
    }
    std::mt19937_64 random(11);
    for (int i = 0; i < 3000000; ++i) {
        const std::uint64_t n = random_integer(random);
        check(n, static_cast<int>(random() % (kMaxQuotientDecimals + 1)), (random() & 1) != 0);
    }
}

}  // namespace
}  // namespace reconv
