// The quick roads of the reading side against the long ones they stand in for: the
// integer division of a decimal against the extended division, the whole parser against
// its general computation, and the six-byte encoding against nearest rounding. Each must
// give the same bits on every input, so each is run over a few million random ones.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "numbers/decimal_quotient.hpp"
#include "numbers/number_parser.hpp"
#include "numbers/power_of_ten.hpp"
#include "numbers/real6.hpp"

namespace reconv {
namespace {

std::string describe(const Extended& x) {
    char text[48];
    std::snprintf(text, sizeof text, "%c %04X %016llX", x.is_negative() ? '-' : '+', x.biased_exponent(),
                  static_cast<unsigned long long>(x.significand()));
    return text;
}

// An integer of a random bit length, so that short and long ones are equally common.
std::uint64_t random_integer(std::mt19937_64& random) {
    const unsigned bits = 1 + static_cast<unsigned>(random() % 64);
    const std::uint64_t value = random() >> (64 - bits);
    return value | (std::uint64_t{1} << (bits - 1));
}

TEST(DecimalQuotient, SameBitsAsTheExtendedDivision) {
    const auto check = [](std::uint64_t n, int decimals, bool negative) {
        Extended expected = scale_by_power_of_ten(Extended::from_integer(n), -decimals);
        if (negative) expected = -expected;
        const Extended quick = decimal_quotient(n, decimals, negative);
        ASSERT_TRUE(quick.same_bits(expected)) << n << " / 10^" << decimals << (negative ? " negated" : "")
                                               << ": " << describe(quick) << " instead of " << describe(expected);
    };
    // Zeros of both signs, the ends of the 64-bit range, exact quotients, and the
    // largest integers of 19 digits.
    for (int decimals = 0; decimals <= kMaxQuotientDecimals; ++decimals) {
        for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{125},
                                      std::uint64_t{1000000000}, std::uint64_t{9999999999999999999u},
                                      std::uint64_t{1} << 63, ~std::uint64_t{0}, ~std::uint64_t{0} - 1}) {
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

// Pieces around every border of the quick road: 18 to 20 digits, up to 11 decimals,
// exponents that keep or leave the power between -9 and 0, leading zeros, signs and
// blanks, and now and then a character that breaks the syntax.
std::string random_piece(std::mt19937_64& random) {
    const auto digits = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
        return text;
    };
    std::string piece(random() % 8 == 0 ? random() % 3 : 0, ' ');
    switch (random() % 4) {
        case 0: piece += '-'; break;
        case 1: piece += '+'; break;
        default: break;
    }
    if (random() % 6 == 0) piece += std::string(random() % 4, '0');
    const std::size_t total = random() % 3 == 0 ? 17 + random() % 5 : random() % 12;
    const std::size_t decimals = std::min<std::size_t>(total, random() % 12);
    piece += digits(total - decimals);
    if (decimals > 0 || random() % 4 == 0) piece += '.' + digits(decimals);
    if (random() % 5 == 0) {
        piece += random() % 2 ? 'E' : 'e';
        switch (random() % 3) {
            case 0: piece += '-'; break;
            case 1: piece += '+'; break;
            default: break;
        }
        if (random() % 6 == 0) {
            piece += '$' + std::string(1, "0123456789ABCDEFabcdef"[random() % 22]);
        } else {
            piece += std::to_string(random() % 12);
        }
    }
    if (random() % 40 == 0) piece.insert(random() % (piece.size() + 1), 1, " .x,E"[random() % 5]);
    return piece;
}

TEST(NumberParserQuickRoad, AgreesWithTheGeneralComputation) {
    std::mt19937_64 random(12);
    std::size_t failed = 0;
    for (int i = 0; i < 2000000; ++i) {
        const std::string piece = random_piece(random);
        const ParseResult quick = parse_number(piece);
        const ParseResult general = parse_number_general(piece);
        ASSERT_EQ(quick.status, general.status) << '"' << piece << '"';
        ASSERT_TRUE(quick.value.same_bits(general.value))
            << '"' << piece << "\": " << describe(quick.value) << " instead of " << describe(general.value);
        failed += quick.status != 0;
    }
    // The pieces must mostly parse, or the comparison would say little about the values.
    EXPECT_LT(failed, 2000000u / 5);
}

// The encoding read back lies within half a unit of the 40-bit significand from the
// value, an exact half going away from zero: nearest rounding, derived independently of
// how the encoder finds it. Both values are close, so their difference is exact.
TEST(Real6Encoding, IsNearestRoundingWithHalvesAwayFromZero) {
    std::mt19937_64 random(13);
    for (int i = 0; i < 2000000; ++i) {
        std::uint64_t significand = random() | Extended::kLeadingBit;
        if (i % 4 == 0) significand |= (std::uint64_t{1} << 24) - 1 - (random() & 0xFF);  // all but a few ones
        if (i % 4 == 1) significand = (significand & ~((std::uint64_t{1} << 24) - 1)) | (std::uint64_t{1} << 23);
        if (i % 4 == 2) significand = ~(random() & ((std::uint64_t{1} << 23) - 1));  // carries into the exponent
        const int exponent = -128 + static_cast<int>(random() % 254);  // both ends stay encodable
        const Extended x = Extended::from_parts((random() & 1) != 0, static_cast<std::uint16_t>(exponent + Extended::kBias),
                                                significand);
        const Real6 bytes = encode_real6(x).value();
        const Extended back = decode_real6(bytes.data());
        ASSERT_FALSE(back.is_zero()) << describe(x);
        ASSERT_EQ(back.is_negative(), x.is_negative()) << describe(x);

        const Extended error = back - x;
        const Extended half_unit = Extended::from_parts(false, static_cast<std::uint16_t>(exponent - 40 + Extended::kBias),
                                                        Extended::kLeadingBit);
        const Extended distance = error.is_negative() ? -error : error;
        ASSERT_LE(distance, half_unit) << describe(x) << " read back as " << describe(back);
        if (distance == half_unit) {
            ASSERT_EQ(error.is_negative(), x.is_negative()) << "a half must go away from zero: " << describe(x);
        }
    }
}

}  // namespace
}  // namespace reconv
