// The number parser: its syntax case by case and over every short piece, the single
// rounding of texts with two decimals checked by exact arithmetic, the fast path against
// the slow path on random pieces, and the whole parser with the six-byte encoding against
// the same computation on the x87 unit for random texts.
#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "numbers/number_parser.hpp"
#include "numbers/power_of_ten.hpp"
#include "numbers/real6.hpp"
#include "support/exact.hpp"
#include "support/extended_text.hpp"
#include "support/x87.hpp"

namespace reconv {
namespace {

using test::BigUint;
using test::describe;

Extended integer(std::uint64_t value) { return Extended::from_integer(value); }
Extended ten_to(int n) { return scale_by_power_of_ten(integer(1), n); }

TEST(NumberParser, FailingPiecesReadAsZeroWithTheirStatus) {
    struct Row {
        std::string_view piece;
        unsigned status;  // 1 + the characters accepted before the failure
    };
    const Row rows[] = {
        {"", 1},
        {"abc", 1},
        {"1.2.3", 4},
        {"12a", 3},
        {"1.00 ", 5},
        {"\t1.00", 1},
        {"-", 2},
        {"+", 2},
        {"   ", 4},
        {"  x", 3},
        {"1E", 3},
        {"1E+", 4},
        {"1e-", 4},
        {"NAN", 1},
        {"INF", 1},
        {"-INF", 2},
        {"+-1", 2},
        {"1,00", 2},
        {"E5", 1},
        {"1E5 ", 4},
        {"1E$", 4},
        {"1E$G", 4},
        {"1E4999", 7},
        {"1E-4999", 8},
        {"1E99999999999", 14},
        {"1E$100000000", 12},  // the ninth hex digit no longer fits
        {"1E-$80000000", 13},  // -(-2^31) is far out of range
        {"1E4933", 7},
        {"-5E4932", 8},  // the value overflows the extended range
        {"1.00\n", 5},
        {"1,00,", 2},
    };
    for (const Row& row : rows) {
        const ParseResult result = parse_number(row.piece);
        EXPECT_EQ(result.status, row.status) << '"' << row.piece << '"';
        EXPECT_TRUE(result.value.same_bits(Extended{})) << '"' << row.piece << '"';
    }
}

TEST(NumberParser, AcceptedPiecesAndTheirValues) {
    struct Row {
        std::string_view piece;
        Extended value;
    };
    const Row rows[] = {
        {"1.00", integer(1)},
        {"   1.00", integer(1)},
        {"+1.00", integer(1)},
        {"1.", integer(1)},
        {".5", integer(5) / integer(10)},
        {".", Extended{}},
        {"+.", Extended{}},
        {"0001.50", integer(3) / integer(2)},
        {"1e2", integer(100)},
        {"1E+0036", ten_to(36)},
        {"1E$A", integer(10000000000)},
        {"1E-$a", ten_to(-10)},
        {"1E$FFFFFFFF", ten_to(-1)},   // read as the 32-bit two's complement -1
        {"1E-$FFFFFFF6", ten_to(10)},  // -(-10)
        {"1E$0000000002", integer(100)},
        {"2.5E-1", integer(1) / integer(4)},
        {"-1.00", -integer(1)},
        {"-0.00", -Extended{}},
        {"-0", -Extended{}},
        {"1234.56", integer(123456) / integer(100)},
        {"12345678901234567890", integer(12345678901234567890u)},
        {"0E4998", Extended{}},
        {"1E4932", ten_to(4932)},
        {"1E-4998", Extended{}},  // too close to zero: no failure
        {"1E-4950", Extended{}},
    };
    for (const Row& row : rows) {
        const ParseResult result = parse_number(row.piece);
        EXPECT_EQ(result.status, 0u) << '"' << row.piece << '"';
        EXPECT_TRUE(result.value.same_bits(row.value))
            << '"' << row.piece << "\" gives " << result.value.to_double() << " not " << row.value.to_double();
    }
}

// A text with two decimals and at most 19 digits reads as its exact value rounded once
// to 64 significant bits, halves to even.
TEST(NumberParser, TwoDecimalsRoundOnceToTheNearestExtendedValue) {
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::uint64_t limit = 1;
        for (int d = 0; d < digits; ++d) limit *= 10;
        const std::uint64_t hundredths = random() % limit;
        const bool negative = (random() & 1) != 0;
        std::string text = std::to_string(hundredths);
        while (text.size() < 3) text.insert(0, "0");
        text.insert(text.size() - 2, ".");
        if (negative) text.insert(0, "-");

        const ParseResult result = parse_number(text);
        ASSERT_EQ(result.status, 0u) << text;
        if (hundredths == 0) {
            EXPECT_TRUE(result.value.same_bits(negative ? -Extended{} : Extended{})) << text;
            continue;
        }
        // hundredths / 100 rounded to 64 bits: a quotient of 66 or more bits, its round
        // bit and whatever lies behind it.
        const std::size_t shift = 66 + 7 - BigUint(hundredths).bit_length();
        BigUint quotient, remainder;
        BigUint::divmod(BigUint(hundredths) << shift, 100, quotient, remainder);
        const std::size_t cut = quotient.bit_length() - 64;
        BigUint kept = quotient >> cut;
        bool behind = !remainder.is_zero();
        for (std::size_t b = 0; b + 1 < cut; ++b) behind = behind || quotient.bit(b);
        if (quotient.bit(cut - 1) && (behind || kept.bit(0))) kept += 1;
        long exponent = static_cast<long>(quotient.bit_length()) - 1 - static_cast<long>(shift);
        if (kept.bit_length() > 64) {
            kept >>= 1;
            ++exponent;
        }
        const Extended expected =
            Extended::from_parts(negative, static_cast<std::uint16_t>(exponent + Extended::kBias), kept.low_u64());
        EXPECT_TRUE(result.value.same_bits(expected)) << text;
    }
}

// ---- The parser over every piece of up to five characters from the syntax's alphabet.

struct ExpectedParse {
    unsigned status = 0;  // 0, or 1 + the characters accepted before the failure
    Extended value;
};

bool is_decimal(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_decimal(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The rules walked one character at a time, for pieces of a few characters; the value is
// the digits' integer scaled once by 10^(exponent - decimals), the one scaling every
// reader of decimals shares.
ExpectedParse walk_the_rules(std::string_view s) {
    std::size_t i = 0;
    const auto fail = [&] { return ExpectedParse{static_cast<unsigned>(i) + 1, Extended{}}; };
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return fail();
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    const std::size_t mantissa = i;
    std::uint64_t digits = 0;  // at most five characters: exact
    int decimals = 0;
    for (; i < s.size() && is_decimal(s[i]); ++i) digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_decimal(s[i]); ++i, ++decimals)
            digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
    }
    if (i == mantissa) return fail();
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool exponent_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
        const bool hexadecimal = i < s.size() && s[i] == '$';
        if (hexadecimal) ++i;
        const std::size_t first = i;
        long long magnitude = 0;
        for (; i < s.size() && (hexadecimal ? hex_value(s[i]) >= 0 : is_decimal(s[i])); ++i) {
            magnitude = magnitude * (hexadecimal ? 16 : 10) + hex_value(s[i]);
        }
        if (i == first) return fail();
        exponent = exponent_negative ? -magnitude : magnitude;
        if (exponent <= -4999 || exponent >= 4999) return fail();
    }
    if (i != s.size()) return fail();
    Extended value = scale_by_power_of_ten(Extended::from_integer(digits), static_cast<int>(exponent) - decimals);
    if (!value.is_finite()) return {static_cast<unsigned>(s.size()) + 1, Extended{}};
    return {0, negative ? -value : value};
}

TEST(NumberParserSweep, EveryShortPieceFollowsTheRules) {
    // Blanks, signs, the decimal point, digits, both exponent letters, the hexadecimal mark
    // and digits of both cases, and three strangers. Pieces this short never reach the
    // exponent's bounds, its 32-bit wrap or an overflow: the table cases hold those.
    constexpr std::string_view kAlphabet = " +-.09Ee$aF,\tx";
    constexpr std::size_t kLongest = 5;
    std::string piece;
    std::size_t mismatches = 0;
    std::vector<std::size_t> odometer;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        odometer.assign(length, 0);
        for (;;) {
            piece.clear();
            for (const std::size_t k : odometer) piece += kAlphabet[k];
            const ExpectedParse expected = walk_the_rules(piece);
            for (const ParseResult& got : {parse_number(piece), parse_number_general(piece)}) {
                if ((got.status != expected.status || !got.value.same_bits(expected.value)) && ++mismatches <= 10) {
                    ADD_FAILURE() << '"' << piece << "\" status " << got.status << " instead of " << expected.status
                                  << ", value " << got.value.to_double() << " instead of "
                                  << expected.value.to_double();
                }
            }
            std::size_t d = 0;
            while (d < length && ++odometer[d] == kAlphabet.size()) odometer[d++] = 0;
            if (d == length) break;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// ---- The fast path against the slow path it stands in for, on random pieces.

// Pieces around every border of the fast path: 18 to 20 digits, up to 11 decimals,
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

TEST(NumberParserFastPath, AgreesWithTheSlowPath) {
    std::mt19937_64 random(12);
    std::size_t failed = 0, fast_path = 0;
    for (int i = 0; i < 2000000; ++i) {
        const std::string piece = random_piece(random);
        const ParseResult fast = parse_number(piece);
        const ParseResult slow = parse_number_general(piece);
        ASSERT_EQ(fast.status, slow.status) << '"' << piece << '"';
        ASSERT_TRUE(fast.value.same_bits(slow.value))
            << '"' << piece << "\": " << describe(fast.value) << " instead of " << describe(slow.value);
        failed += fast.status != 0;
        // What the fast path takes is a number with a 6-byte real, known without its value.
        if (reads_by_fast_path(piece)) {
            ++fast_path;
            ASSERT_EQ(fast.status, 0u) << '"' << piece << '"';
            ASSERT_TRUE(encode_real6(fast.value).has_value()) << '"' << piece << '"';
        }
    }
    // The pieces must mostly parse, or the comparison would say little about the values;
    // and both sides of the fast path's border must be met often.
    EXPECT_LT(failed, 2000000u / 5);
    EXPECT_GT(fast_path, 2000000u / 5);
    EXPECT_LT(fast_path, 2000000u - 2000000u / 5);
}

// Which pieces the fast path takes, told from their text alone: at most 19 digits, and a
// power of ten from the decimals and the exponent between -9 and 0.
TEST(NumberParserFastPath, TellsItsPiecesFromTheirText) {
    const std::pair<std::string_view, bool> rows[] = {
        {"1234567890123456789", true},
        {"12345678901234567890", false},
        {"-1234567890.123456789", true},
        {"0.123456789", true},
        {"0.1234567890", false},
        {"  +12.50", true},
        {".", true},
        {"5.", true},
        {".5", true},
        {"1.5E1", true},
        {"15E-9", true},
        {"15E-10", false},
        {"1E1", false},
        {"1E$0", true},
        {"1.00E+0", true},
        {"12.5 ", false},
        {"-", false},
        {"", false},
        {"  ", false},
        {"1,5", false},
        {"NAN", false},
    };
    for (const auto& [piece, fast] : rows) EXPECT_EQ(reads_by_fast_path(piece), fast) << '"' << piece << '"';
}

#if LDBL_MANT_DIG == 64

using test::from_x87;

// The same scaling on the x87 unit, with the compiler's own nearest values of the
// binary powers of ten.
long double scale_x87(long double value, int n) {
    static const long double kBinaryPowers[] = {1e8L,   1e16L,  1e32L,   1e64L,   1e128L,
                                                1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    if (n > 4096) {
        value *= 1e4096L;
        n -= 4096;
    } else if (n < -4096) {
        value /= 1e4096L;
        n += 4096;
    }
    if (n == 0) return value;
    const int magnitude = n < 0 ? -n : n;
    long double factor = 1;
    for (int r = 0; r < magnitude % 8; ++r) factor *= 10;
    for (int j = 0, eighths = magnitude / 8; eighths != 0; ++j, eighths >>= 1) {
        if (eighths & 1) factor *= kBinaryPowers[j];
    }
    return n > 0 ? value * factor : value / factor;
}

// The Real6 nearest to x (ties away from zero), chosen by distance on the x87 unit:
// the two 40-bit candidates around |x| are exact there, and so are both distances.
// Empty when x is 2^127 or more after the rounding.
std::optional<Real6> nearest_real6(long double x) {
    Real6 bytes{};
    const long double magnitude = std::fabs(x);
    if (magnitude == 0) return bytes;
    const int e = std::ilogb(magnitude);
    if (e < -140) return bytes;  // far below 2^-128
    const long double unit = std::ldexp(1.0L, e - 39);
    const long double below = std::trunc(magnitude / unit) * unit;
    const long double above = below + unit;
    const long double rounded = (above - magnitude <= magnitude - below) ? above : below;
    if (rounded >= std::ldexp(1.0L, 127)) return std::nullopt;
    if (rounded < std::ldexp(1.0L, -128)) return bytes;
    const int re = std::ilogb(rounded);
    const auto fraction = static_cast<std::uint64_t>(std::ldexp(rounded, 39 - re) - std::ldexp(1.0L, 39));
    bytes[0] = static_cast<std::uint8_t>(re + 129);
    for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    if (x < 0) bytes[5] |= 0x80;
    return bytes;
}

struct RandomText {
    std::string text;
    long double x87_value;  // the same digits and exponent, computed on the x87 unit
};

RandomText random_text(std::mt19937_64& random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int digit_count = pick(0, 1) ? pick(1, 19) : pick(20, 40);
    const int point = pick(-1, digit_count);  // -1: no decimal point
    RandomText out;
    const bool negative = pick(0, 1) != 0;
    if (negative) out.text += '-';
    else if (pick(0, 4) == 0) out.text += '+';
    long double accumulated = 0;
    int decimals = 0;
    for (int i = 0; i < digit_count; ++i) {
        if (i == point) out.text += '.';
        const int digit = i == 0 && pick(0, 2) == 0 ? 0 : pick(0, 9);
        out.text += static_cast<char>('0' + digit);
        accumulated = accumulated * 10 + digit;
        if (point >= 0 && i >= point) ++decimals;
    }
    if (point == digit_count) out.text += '.';

    int exponent = 0;
    switch (pick(0, 3)) {
        case 0: break;  // no exponent
        case 1: exponent = pick(-40, 40); break;
        case 2: exponent = pick(-4998, 4998); break;
        default: exponent = pick(-400, 400); break;
    }
    if (exponent != 0 || pick(0, 3) == 0) {
        out.text += pick(0, 1) ? 'E' : 'e';
        if (pick(0, 2) == 0) {  // hexadecimal, sometimes as a negative 32-bit pattern
            const bool as_pattern = exponent < 0 && pick(0, 1);
            if (exponent < 0 && !as_pattern) out.text += '-';
            const std::uint32_t shown = as_pattern ? static_cast<std::uint32_t>(exponent)
                                                   : static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
            char hex[16];
            std::snprintf(hex, sizeof hex, pick(0, 1) ? "$%X" : "$%x", shown);
            out.text += hex;
        } else {
            if (exponent < 0) out.text += '-';
            else if (pick(0, 1)) out.text += '+';
            out.text += std::string(static_cast<std::size_t>(pick(0, 2)), '0') +
                        std::to_string(exponent < 0 ? -exponent : exponent);
        }
    }
    long double value = scale_x87(accumulated, exponent - decimals);
    out.x87_value = negative ? -value : value;
    return out;
}

TEST(NumberParserAgainstX87, RandomTextsParseAndEncodeAlike) {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    volatile long double one = 1.0L;
    ASSERT_NE(one + std::ldexp(1.0L, -63), one) << "the x87 unit does not round to 64 bits";

    std::mt19937_64 random(11);
    int mismatches = 0;
    long encoded = 0;
    for (int i = 0; i < 300000; ++i) {
        const RandomText sample = random_text(random);
        const ParseResult result = parse_number(sample.text);
        const Extended expected = from_x87(sample.x87_value);
        if (std::isinf(sample.x87_value)) {
            EXPECT_NE(result.status, 0u) << sample.text;
            continue;
        }
        ASSERT_EQ(result.status, 0u) << sample.text;
        const bool subnormal = expected.biased_exponent() == 0 && expected.significand() != 0;
        const bool smallest = expected.biased_exponent() == 1 && expected.significand() == Extended::kLeadingBit;
        if (subnormal || smallest) continue;  // this type has no subnormals
        if (!result.value.same_bits(expected) && ++mismatches <= 10) {
            ADD_FAILURE() << sample.text << " gives " << result.value.to_double();
        }
        const std::optional<Real6> real6 = nearest_real6(sample.x87_value);
        if (!real6) continue;  // run-time error 205, tested apart
        const Real6 bytes = encode_real6(result.value).value_or(Real6{});
        ++encoded;
        if (bytes != *real6 && ++mismatches <= 10) ADD_FAILURE() << sample.text << ": Real6 differs";
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(encoded, 150000);
}

#else

TEST(NumberParserAgainstX87, Skipped) {
    GTEST_SKIP() << "this host's long double is not the x87 extended format: no second opinion";
}

#endif

}  // namespace
}  // namespace reconv
