// The six-byte real: encoding with its single rounding, its lower limit and its
// overflow error, and decoding.
#include <cmath>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "numbers/number_parser.hpp"
#include "numbers/real6.hpp"
#include "support/extended_text.hpp"

namespace reconv {
namespace {

using test::describe;

// Only the integer bit of the 64-bit significand, so value(false, e, kTop) is exactly 2^e. The
// rows below OR lower bits into it, where bit k adds 2^(e - 63 + k).
constexpr std::uint64_t kTop = Extended::kLeadingBit;

// (-1)^negative x significand x 2^(exponent - 63)
Extended value(bool negative, int exponent, std::uint64_t significand) {
    return Extended::from_parts(negative, static_cast<std::uint16_t>(exponent + Extended::kBias), significand);
}

// A missing encoding is reported by the non-fatal EXPECT, and the AA filler then stands in for it,
// so the empty optional is never dereferenced and the caller's comparison still has bytes to
// print.
Real6 encoded(const Extended& x) {
    const std::optional<Real6> bytes = encode_real6(x);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(Real6{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
}

std::string hex(const Real6& bytes) {
    std::string text;
    // Exactly a separating space, two hex digits and the terminating zero; a longer format would
    // be cut off by snprintf.
    char pair[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", b);
        text += pair;
    }
    return text;
}

// Takes each text through parser, encoder and decoder. The first byte is the binary exponent plus
// 129, the last holds the sign in its top bit above the fraction's leading seven bits. So 12.50 =
// 1.5625 x 2^3 gives 84 (3 + 129) and 48, which is .1001000 in binary, or .5625.
TEST(Real6, WorkedExamplesFromValueFileTexts) {
    struct Row {
        std::string_view text;
        std::string_view bytes;
        // What the six bytes hold, not the decimal text: 0.01 has no finite binary form, so its
        // row lists the nearest 40-bit value in full.
        double exact;
    };
    const Row rows[] = {
        {"0.00", "00 00 00 00 00 00", 0},
        {"-0.00", "00 00 00 00 00 00", 0},
        {"0.50", "80 00 00 00 00 00", 0.5},
        {"1.00", "81 00 00 00 00 00", 1},
        {"-1.00", "81 00 00 00 00 80", -1},
        {"12.50", "84 00 00 00 00 48", 12.5},
        {"100.00", "87 00 00 00 00 48", 100},
        {"0.01", "7A 71 3D 0A D7 23", 0.0100000000000051159076974727213382720947265625},
        {"-0.01", "7A 71 3D 0A D7 A3", -0.0100000000000051159076974727213382720947265625},
        {"0.10", "7D CD CC CC CC 4C", 0.1000000000000227373675443232059478759765625},
        {"1234.56", "8B 1F 85 EB 51 1A", 1234.56000000052154064178466796875},
    };
    for (const Row& row : rows) {
        const ParseResult parsed = parse_number(row.text);
        ASSERT_EQ(parsed.status, 0u) << row.text;
        const Real6 bytes = encoded(parsed.value);
        EXPECT_EQ(hex(bytes), row.bytes) << row.text;
        // The decoded value is exact in a double, with the sign bit clear for zero.
        const double decoded = real6_to_double(bytes.data());
        EXPECT_EQ(decoded, row.exact) << row.text;
        // Checked apart from the value because -0.0 == 0.0 would let a decoded negative zero pass
        // the comparison above.
        EXPECT_EQ(std::signbit(decoded), row.exact < 0) << row.text << " (zero has no sign)";
    }
}

TEST(Real6, RoundingAndLimits) {
    struct Row {
        const char* what;
        Extended x;
        std::string_view bytes;
    };
    // Forty significand bits are kept, bits 63 to 24, which makes bit 23 the half. ones41 has it
    // set, so it rounds up and carries through all the ones into the exponent; ones40 has it clear
    // and stays as it is. At exponent -129, where the exponent byte would be 0, that carry is what
    // separates 2^-128 from zero.
    const std::uint64_t ones41 = ~std::uint64_t{0} << 23;
    const std::uint64_t ones40 = ~std::uint64_t{0} << 24;
    const Row rows[] = {
        {"1 + 2^-40, a half: away from zero", value(false, 0, kTop | (1ull << 23)), "81 01 00 00 00 00"},
        {"-(1 + 2^-40)", value(true, 0, kTop | (1ull << 23)), "81 01 00 00 00 80"},
        {"1 + 2^-40 - 2^-63: the 41st bit alone decides", value(false, 0, kTop | ((1ull << 23) - 1)),
         "81 00 00 00 00 00"},
        {"2 - 2^-41: carry across the exponent", value(false, 0, ones41), "82 00 00 00 00 00"},
        {"2^-128", value(false, -128, kTop), "01 00 00 00 00 00"},
        {"2^-128 - 2^-169 rounds up", value(false, -129, ones41), "01 00 00 00 00 00"},
        {"-2^-129: zero, sign dropped", value(true, -129, kTop), "00 00 00 00 00 00"},
        {"2^-129 + tiny is still below the half", value(false, -129, ones40), "00 00 00 00 00 00"},
        {"negative zero", -Extended{}, "00 00 00 00 00 00"},
        {"the largest value", value(false, 126, ones40), "FF FF FF FF FF 7F"},
        {"the most negative value", value(true, 126, ones40), "FF FF FF FF FF FF"},
        {"just below largest + 2^86", value(false, 126, ones40 | ((1ull << 23) - 1)), "FF FF FF FF FF 7F"},
    };
    for (const Row& row : rows) EXPECT_EQ(hex(encoded(row.x)), row.bytes) << row.what;
}

// A zero exponent byte means positive zero whatever follows: the 9A here has the sign bit set, yet
// no sign may come back.
TEST(Real6, DecodeIgnoresAllButTheExponentForZero) {
    const Real6 junk = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_TRUE(decode_real6(junk.data()).same_bits(Extended{}));
    const Real6 largest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(real6_to_double(largest.data()), std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
}

TEST(Real6, DecodeThenEncodeGivesTheSameBytes) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 100000; ++i) {
        Real6 bytes;
        const std::uint64_t bits = random();
        for (int b = 0; b < 6; ++b) bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
        // Random bytes seldom hit the ends of the exponent range, so every fiftieth round forces
        // one, alternating between 1 and 255.
        if (i % 50 == 0) bytes[0] = static_cast<std::uint8_t>(i % 100 == 0 ? 1 : 255);
        // Any bytes with a zero exponent byte decode to zero, which encodes as six zero bytes, so
        // these do not come back unchanged.
        const Real6 expected = bytes[0] == 0 ? Real6{} : bytes;
        ASSERT_EQ(hex(encoded(decode_real6(bytes.data()))), hex(expected));
    }
}

// From 2^127 on there is no 6-byte real: the encoder says so, and the converter ends
// with run-time error 205 (its scenario tests show that).
TEST(Real6, TooLargeHasNoEncoding) {
    const std::uint64_t ones41 = ~std::uint64_t{0} << 23;
    // The first two rows reach 2^127 only by the rounding carry, which would need an exponent byte
    // of 256; the overflow test therefore has to see the rounded value.
    const Extended rows[] = {
        value(false, 126, ones41),                            // the largest value + 2^86
        value(true, 126, ones41),   value(false, 127, kTop),  // 2^127
        parse_number("1E39").value, Extended::infinity(true), Extended::quiet_nan(),
    };
    for (const Extended& x : rows) EXPECT_FALSE(encode_real6(x).has_value()) << x.to_double();
    // The shift drops bit 23, so the AND leaves the top 40 ones with nothing to round.
    EXPECT_TRUE(encode_real6(value(false, 126, ones41 & (ones41 << 1))).has_value()) << "the largest value itself";
}

// The encoding read back lies within half a unit of the 40-bit significand from the
// value, an exact half going away from zero: nearest rounding, derived independently of
// how the encoder finds it. Both values are close, so their difference is exact.
TEST(Real6Encoding, IsNearestRoundingWithHalvesAwayFromZero) {
    std::mt19937_64 random(13);
    for (int i = 0; i < 2000000; ++i) {
        std::uint64_t significand = random() | Extended::kLeadingBit;
        if (i % 4 == 0) significand |= (std::uint64_t{1} << 24) - 1 - (random() & 0xFF);  // all but a few ones
        // Exactly the half: bit 23 set and nothing below it, the case the tie check at the end of
        // the loop relies on.
        if (i % 4 == 1) significand = (significand & ~((std::uint64_t{1} << 24) - 1)) | (std::uint64_t{1} << 23);
        if (i % 4 == 2) significand = ~(random() & ((std::uint64_t{1} << 23) - 1));  // carries into the exponent
        // Runs from -128 to 125. The lowest gives exponent byte 1, so nothing falls to zero, and a
        // carry from 125 reaches 126, which is byte 255 and still fits.
        const int exponent = -128 + static_cast<int>(random() % 254);                // both ends stay encodable
        const Extended x = Extended::from_parts((random() & 1) != 0,
                                                static_cast<std::uint16_t>(exponent + Extended::kBias), significand);
        const Real6 bytes = encode_real6(x).value();
        const Extended back = decode_real6(bytes.data());
        ASSERT_FALSE(back.is_zero()) << describe(x);
        ASSERT_EQ(back.is_negative(), x.is_negative()) << describe(x);

        const Extended error = back - x;
        // Half of the last kept bit, 2^(exponent - 40), measured at the exponent of x and not at
        // that of the value read back, which is one higher after a carry.
        const Extended half_unit = Extended::from_parts(
            false, static_cast<std::uint16_t>(exponent - 40 + Extended::kBias), Extended::kLeadingBit);
        const Extended distance = error.is_negative() ? -error : error;
        ASSERT_LE(distance, half_unit) << describe(x) << " read back as " << describe(back);
        if (distance == half_unit) {
            // Away from zero means the error points the same way as x: above it for a positive
            // value, below it for a negative one.
            ASSERT_EQ(error.is_negative(), x.is_negative()) << "a half must go away from zero: " << describe(x);
        }
    }
}

}  // namespace
}  // namespace reconv
