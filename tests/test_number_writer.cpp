// The number writer, line writing and the loading of a double, checked against fixed
// examples and against an independent exact route over many doubles.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numbers/number_writer.hpp"
#include "support/exact.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {
namespace {

using test::BigUint;
using test::ExactDecimal;

// ---- The independent route: exact digits from the double's bits, string and BigUint work.

struct SignificantDigits {
    std::string digits;  // exactly 18
    int power = 0;       // of the first digit
};

// The exact value rounded to 18 significant digits, halves to even.
SignificantDigits round_to_18(const ExactDecimal& exact) {
    SignificantDigits result{exact.digits, exact.point - 1};
    if (result.digits.size() <= 18) {
        result.digits.resize(18, '0');
        return result;
    }
    const std::string rest = result.digits.substr(18);
    result.digits.resize(18);
    // `rest` has no trailing zeros, so "5" alone is an exact half.
    const bool up = rest[0] > '5' || (rest[0] == '5' && (rest.size() > 1 || (result.digits[17] - '0') % 2 == 1));
    if (up) {
        BigUint raised = BigUint::from_decimal(result.digits) + 1;
        result.digits = raised.to_decimal();
        if (result.digits.size() > 18) {
            result.digits.resize(18);
            ++result.power;
        }
    }
    return result;
}

// 0.digits * 10^point truncated to thousandths, then raised by the thousandths digit.
BigUint hundredths_by_thousandths_digit(const std::string& digits, int point) {
    BigUint thousandths = BigUint::from_decimal(digits);
    const int shift = point + 3 - static_cast<int>(digits.size());
    if (shift >= 0) {
        thousandths *= BigUint::power(10, static_cast<unsigned>(shift));
    } else {
        BigUint quotient;
        BigUint remainder;
        BigUint::divmod(thousandths, BigUint::power(10, static_cast<unsigned>(-shift)), quotient, remainder);
        thousandths = quotient;
    }
    thousandths += 5;
    thousandths.divmod_small(10);
    return thousandths;
}

std::string fixed_text(bool negative, const BigUint& hundredths) {
    std::string digits = hundredths.to_decimal();
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, ".");
    return (negative ? "-" : "") + digits;
}

std::string reference_text(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const ExactDecimal exact = test::exact_decimal(value);
    if (exact.digits.empty()) return exact.negative ? "-0.00" : "0.00";
    const SignificantDigits rounded = round_to_18(exact);
    if (rounded.power >= 36) {
        char power[16];
        std::snprintf(power, sizeof power, "%04d", rounded.power);
        return std::string(exact.negative ? "-" : " ") + rounded.digits[0] + "." + rounded.digits.substr(1) + "E+" +
               power;
    }
    return fixed_text(exact.negative, hundredths_by_thousandths_digit(rounded.digits, rounded.power + 1));
}

// ---- Fixed examples.

struct Example {
    double value;
    const char* text;
    const char* held_as;  // the start of the double's exact decimal value, where it matters
};

TEST(NumberWriter, GivesTheTextsOfTheExamples) {
    const double inf = std::numeric_limits<double>::infinity();
    const Example examples[] = {
        {0.0, "0.00", nullptr},
        {-0.0, "-0.00", nullptr},
        {1.5, "1.50", nullptr},
        {0.125, "0.13", "0.125"},
        {-0.125, "-0.13", "-0.125"},
        {1.125, "1.13", "1.125"},
        {2.675, "2.67", "2.674999999999999822"},
        {0.995, "0.99", "0.994999999999999995"},
        {999.995, "1000.00", "999.995000000000004"},
        {0.005, "0.01", "0.005000000000000000104"},
        {0.004, "0.00", nullptr},
        {-0.004, "-0.00", nullptr},
        {1234.5678, "1234.57", nullptr},
        {1e20, "100000000000000000000.00", "100000000000000000000"},
        {123456789012345678901.0, "123456789012345684000.00", "123456789012345683968"},
        {1e36, " 1.00000000000000004E+0036", "1000000000000000042420637374017961984"},
        {-1e36, "-1.00000000000000004E+0036", nullptr},
        {std::numeric_limits<double>::max(), " 1.79769313486231571E+0308", "17976931348623157"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", nullptr},
        {-std::numeric_limits<double>::quiet_NaN(), "NAN", nullptr},
        {inf, "INF", nullptr},
        {-inf, "-INF", nullptr},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.text);
        EXPECT_EQ(number_text(example.value), example.text);
        if (example.held_as != nullptr) {
            EXPECT_TRUE(test::plain_text(test::exact_decimal(example.value)).starts_with(example.held_as));
        }
    }
}

TEST(NumberWriter, SignFollowsTheSignBitAndTheFormsMeetAt10To36) {
    const double below_1e36 = std::nextafter(1e36, 0.0);  // 999999999999999894846684784341549056
    const double denormal = std::numeric_limits<double>::denorm_min();
    const Example examples[] = {
        {-denormal, "-0.00", nullptr},
        {denormal, "0.00", nullptr},
        {-1e-300, "-0.00", nullptr},
        {-0.0049, "-0.00", nullptr},
        {-0.005, "-0.01", nullptr},
        {-999.995, "-1000.00", nullptr},
        {-1e20, "-100000000000000000000.00", nullptr},
        {below_1e36, "999999999999999895000000000000000000.00", nullptr},
        {-below_1e36, "-999999999999999895000000000000000000.00", nullptr},
        {-std::numeric_limits<double>::max(), "-1.79769313486231571E+0308", nullptr},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.text);
        EXPECT_EQ(number_text(example.value), example.text);
    }
    EXPECT_EQ(number_text(-below_1e36).size(), kNumberTextMax);
}

// The digits are written in pieces of eight, each stored as a whole eight bytes: every
// length of the integer part, at each piece's edges, and every value near them.
TEST(NumberWriter, AgreesWithExactArithmeticAtEveryLengthOfTheIntegerPart) {
    for (int digits = 0; digits <= 36; ++digits) {
        const double power = std::pow(10.0, digits);  // the first value of one more digit
        for (const double around : {power, power / 2, power * 0.999, power * 0.5000001}) {
            double value = around;
            for (int step = 0; step < 8; ++step) value = std::nextafter(value, 0.0);
            for (int step = 0; step < 16; ++step, value = std::nextafter(value, INFINITY)) {
                for (const double signed_value : {value, -value}) {
                    ASSERT_EQ(number_text(signed_value), reference_text(signed_value)) << std::hexfloat << signed_value;
                }
            }
        }
    }
    // Integers from 2^52 on, up to 10^18, written without the exact route.
    for (std::uint64_t n = std::uint64_t{1} << 52; n < 2'000'000'000'000'000'000u; n = n / 2 * 3 + 12345) {
        const double value = static_cast<double>(n);
        ASSERT_EQ(number_text(value), reference_text(value)) << std::hexfloat << value;
    }
}

// ---- The property: every double gives the text of the independent route.

class DoubleSource {
public:
    double next(int kind) {
        switch (kind) {
            case 0:  // any bit pattern: NaNs, infinities, subnormals, every exponent
                return std::bit_cast<double>(random_());
            case 1: {  // around thousandths, where the raise is decided
                const double tie = static_cast<double>(uniform(power_of_ten())) / 1000.0;
                return step(tie, static_cast<int>(uniform(7)) - 3);
            }
            case 2:  // integers of every size up to 2^64
                return static_cast<double>(random_() >> uniform(64));
            case 3:  // from 10^13 to 10^20, where the 18th digit passes the thousandths
                return log_uniform(13, 20);
            case 4:  // from 10^35 to 10^37, where the fixed form gives way to the exponent form
                return log_uniform(35, 37);
            case 5:  // just below the thousandths that the 18-digit rounding can reach
                return below_raising_thousandth();
            default:  // small values, from 10^-5 to 10^-1
                return log_uniform(-5, -1);
        }
    }
    bool coin() { return (random_() & 1) != 0; }

private:
    std::uint64_t uniform(std::uint64_t bound) { return random_() % bound; }
    std::uint64_t power_of_ten() {
        std::uint64_t power = 1;
        for (auto digits = 1 + uniform(18); digits > 0; --digits) power *= 10;
        return power;
    }
    // The double just below a thousandth k/1000 with k ending in 5, within 2% above 10^3,
    // 10^6, 10^9 or 10^12, where a power of two follows closely: only there are half a
    // unit of the 18th digit and the spacing of the doubles near enough in size for the
    // 18-digit rounding to lift a value onto such a thousandth and so raise its hundredths.
    double below_raising_thousandth() {
        static constexpr std::array<std::uint64_t, 4> kBandStartInThousandths{1'000'000, 1'000'000'000,
                                                                              1'000'000'000'000, 1'000'000'000'000'000};
        const std::uint64_t start = kBandStartInThousandths[uniform(kBandStartInThousandths.size())];
        const std::uint64_t k = (start + uniform(start / 50)) / 10 * 10 + 5;
        double value = static_cast<double>(k) / 1000.0;
        // value * 1000 - k, rounded once, has the sign of the exact difference.
        if (std::fma(value, 1000.0, -static_cast<double>(k)) >= 0) value = std::nextafter(value, 0.0);
        return value;
    }
    double step(double value, int steps) {
        for (; steps > 0; --steps) value = std::nextafter(value, INFINITY);
        for (; steps < 0; ++steps) value = std::nextafter(value, 0.0);
        return value;
    }
    double log_uniform(int low, int high) {
        std::uniform_real_distribution<double> power(low, high);
        return step(std::pow(10.0, power(random_)), static_cast<int>(uniform(5)) - 2);
    }
    std::mt19937_64 random_{20240601};
};

TEST(NumberWriter, AgreesWithExactArithmeticOnManyDoubles) {
    DoubleSource source;
    // Values below 10^15 whose text the 18-digit rounding decides, not the exact value.
    int border_cases = 0;
    constexpr int kKinds = 7;
    constexpr int kCasesPerKind = 50'000;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int i = 0; i < kCasesPerKind; ++i) {
            double value = source.next(kind);
            if (kind != 0 && source.coin()) value = -value;
            const std::string expected = reference_text(value);
            ASSERT_EQ(number_text(value), expected) << std::hexfloat << value;

            if (!std::isfinite(value) || value == 0) continue;
            // The digits the writer takes from std::to_chars are the exact value's, rounded once.
            const ExactDecimal exact = test::exact_decimal(value);
            const SignificantDigits rounded = round_to_18(exact);
            char scientific[32];
            const auto end = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                           std::chars_format::scientific, 17)
                                 .ptr;
            const std::string library(scientific, end);
            ASSERT_EQ(library.substr(0, 1) + library.substr(2, 17), rounded.digits) << library;
            ASSERT_EQ(std::stoi(library.substr(20)), rounded.power) << library;
            if (rounded.power < 15 &&
                fixed_text(exact.negative, hundredths_by_thousandths_digit(exact.digits, exact.point)) != expected) {
                ++border_cases;
            }
        }
    }
    // The sample must reach them.
    EXPECT_GT(border_cases, 10);
}

// The room is kNumberTextMax bytes: the writer may change bytes of it behind the text, but
// never one behind the room.
TEST(NumberWriter, StaysWithinItsRoom) {
    constexpr char kUntouched = '#';
    DoubleSource source;
    for (int kind = 0; kind < 7; ++kind) {
        for (int i = 0; i < 2000; ++i) {
            char room[kNumberTextMax + 16];
            std::fill(std::begin(room), std::end(room), kUntouched);
            const double value = source.next(kind);
            const std::size_t length = write_number(value, room);
            ASSERT_LE(length, kNumberTextMax);
            for (std::size_t at = kNumberTextMax; at < sizeof room; ++at) ASSERT_EQ(room[at], kUntouched) << value;
        }
    }
}

// ---- Lines and doubles.

TEST(ValueLine, WritesTextsWithCommasAndCrLf) {
    const std::array node_values{1.5, -0.125, 0.0, 1234.5678, 0.004};
    char line[kValueLineMax];
    EXPECT_EQ(std::string(line, format_value_line(node_values, line)), "1.50,-0.13,0.00,1234.57,0.00\r\n");

    const std::array group_values{1e36, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(std::string(line, format_value_line(group_values, line)), " 1.00000000000000004E+0036,NAN\r\n");

    // Five of the longest texts fill the line buffer exactly.
    const double longest = -std::nextafter(1e36, 0.0);
    const std::array widest{longest, longest, longest, longest, longest};
    EXPECT_EQ(format_value_line(widest, line), kValueLineMax);
}

// Many records' lines at once, from their decimal values as the old layout stores them,
// are the records' lines one after the other, also where the lines are at their longest.
TEST(ValueLine, WritesTheLinesOfManyRecordsAsOneAfterTheOther) {
    DoubleSource source;
    for (const std::size_t columns : {std::size_t{1}, std::size_t{2}, kMaxColumns}) {
        constexpr std::size_t kRecords = 700;
        std::vector<std::uint8_t> stored(kRecords * columns * 8);
        std::string expected;
        char line[kValueLineMax];
        for (std::size_t record = 0; record < kRecords; ++record) {
            double values[kMaxColumns];
            for (std::size_t column = 0; column < columns; ++column) {
                values[column] =
                    record % 7 == 6 ? -std::nextafter(1e36, 0.0) : source.next(static_cast<int>(record % 7));
                const auto bits = std::bit_cast<std::uint64_t>(values[column]);
                for (std::size_t byte = 0; byte < 8; ++byte)
                    stored[(record * columns + column) * 8 + byte] = static_cast<std::uint8_t>(bits >> (8 * byte));
            }
            expected.append(line, format_value_line({values, columns}, line));
        }
        std::vector<char> lines(kRecords * value_line_max(columns));
        const std::size_t length = format_value_lines(stored.data(), kRecords, columns, lines.data());
        ASSERT_EQ(std::string(lines.data(), length), expected) << columns << " columns";
    }
}

// ---- The exact toolkit the route above and other tests rely on, against known values.

TEST(ExactArithmetic, RoundsDecimalTextsToBinaryFormats) {
    using test::Rounded;
    using test::RoundMode;
    const auto rounded = [](const char* text, RoundMode mode) { return test::round_decimal_to_binary(text, 40, mode); };
    // 0.01 as a 40-bit significand: the Real6 7A 71 3D 0A D7 23.
    const Rounded hundredth{false, BigUint(0xA3D70A3D71), -46};
    EXPECT_EQ(rounded("0.01", RoundMode::half_away), hundredth);
    EXPECT_EQ(test::exact_binary_text(false, hundredth.significand, hundredth.exponent),
              "0.0100000000000051159076974727213382720947265625");
    EXPECT_EQ(rounded("-1234.56", RoundMode::half_away), (Rounded{true, BigUint(0x9A51EB851F), -29}));
    // 1 + 2^-40 lies halfway between two 40-bit significands.
    const char* half = "1.0000000000009094947017729282379150390625";
    EXPECT_EQ(rounded(half, RoundMode::half_away), (Rounded{false, (BigUint(1) << 39) + 1, -39}));
    EXPECT_EQ(rounded(half, RoundMode::half_even), (Rounded{false, BigUint(1) << 39, -39}));
    // 2 - 2^-41 rounds up across the power of two; exponent texts read as their value.
    EXPECT_EQ(rounded("1.99999999999954525264911353588104248046875", RoundMode::half_even),
              (Rounded{false, BigUint(1) << 39, -38}));
    EXPECT_EQ(rounded(" 1E+0036", RoundMode::half_even),
              rounded("1000000000000000000000000000000000000", RoundMode::half_even));
    EXPECT_EQ(rounded("-0.00", RoundMode::half_even), (Rounded{true, BigUint(), 0}));
    EXPECT_THROW(rounded("1.2.3", RoundMode::half_even), std::invalid_argument);
    EXPECT_THROW(rounded("-", RoundMode::half_even), std::invalid_argument);
}

}  // namespace
}  // namespace reconv
