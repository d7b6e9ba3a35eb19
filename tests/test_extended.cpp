// The software extended type: its rounding checked bit for bit against the x87 unit
// (where the host has one) on millions of operand pairs, and the parts that do not
// need a second opinion.
#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "numbers/extended.hpp"
#include "support/x87.hpp"

namespace reconv {
namespace {

// The explicit leading bit of the significand, bit 63. On its own it stands for exactly 1.0 times
// the power of two the exponent gives.
constexpr std::uint64_t kTop = Extended::kLeadingBit;

// Takes the exponent as an int so that rows can write it as a sum such as 16383 - 1074. The cast
// does not check the range, so the caller must stay within 0 to 32767.
Extended make(bool negative, int biased, std::uint64_t significand) {
    return Extended::from_parts(negative, static_cast<std::uint16_t>(biased), significand);
}

// 10 is 1.25 times 2 to the 3rd: exponent 16383 + 3, and 1.25 as a significand is binary 1010
// followed by zeros, hence the leading A. The all-ones integer fills all 64 bits, so even that one
// needs no rounding.
TEST(Extended, FromIntegerIsExact) {
    EXPECT_TRUE(Extended::from_integer(0).is_zero());
    EXPECT_TRUE(Extended::from_integer(1).same_bits(make(false, 16383, kTop)));
    EXPECT_TRUE(Extended::from_integer(10).same_bits(make(false, 16386, 0xA000000000000000)));
    EXPECT_TRUE(Extended::from_integer(~std::uint64_t{0}).same_bits(make(false, 16383 + 63, ~std::uint64_t{0})));
}

TEST(Extended, ToDoubleRoundsOnceHalvesToEven) {
    struct Row {
        Extended value;
        double expected;
    };
    // A double keeps 53 bits, so 11 of the 64 are dropped and half a unit is 0x400; the tail 0x3FF
    // lies just below and rounds down. The row with kTop | 1 at 2 to the -1075 catches rounding
    // twice: it is just over half the smallest subnormal and goes up, but cutting it to 53 bits
    // first would lose the last bit and leave a tie that goes to zero.
    const Row rows[] = {
        {Extended::from_integer(3), 3.0},
        {make(true, 16383 - 1, kTop), -0.5},
        {Extended::from_integer((1ull << 53) + 1), 9007199254740992.0},  // tie, to even: down
        {Extended::from_integer((1ull << 53) + 3), 9007199254740996.0},  // tie, to even: up
        {Extended::from_integer((1ull << 63) | 0x3FF), 9223372036854775808.0},
        {make(false, 16383 + 1024, kTop), std::numeric_limits<double>::infinity()},
        {make(false, 16383 - 1074, kTop), std::numeric_limits<double>::denorm_min()},
        {make(false, 16383 - 1075, kTop), 0.0},  // tie to even zero
        {make(false, 16383 - 1075, kTop | 1), std::numeric_limits<double>::denorm_min()},
        {make(false, 16383 - 1023, ~std::uint64_t{0}), std::numeric_limits<double>::min()},  // carry to normal
        {make(false, 16383 + 1023, ~std::uint64_t{0}), std::numeric_limits<double>::infinity()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value.to_double(), row.expected) << row.value.biased_exponent() << " " << row.value.significand();
    }
    // Checked apart from the rows, because EXPECT_EQ takes -0.0 and 0.0 for equal and a NaN for
    // unequal to itself.
    EXPECT_TRUE(std::signbit(make(true, 0, 0).to_double()));
    EXPECT_TRUE(std::isnan(Extended::quiet_nan().to_double()));
}

TEST(Extended, ComparesNumerically) {
    const Extended one = Extended::from_integer(1);
    const Extended two = Extended::from_integer(2);
    EXPECT_TRUE(make(true, 0, 0) == Extended{});
    EXPECT_FALSE(make(true, 0, 0).same_bits(Extended{}));
    EXPECT_TRUE(-two < -one);
    EXPECT_TRUE(-one < Extended{});
    EXPECT_TRUE(one < two);
    EXPECT_TRUE(two < Extended::infinity(false));
    EXPECT_FALSE(Extended::quiet_nan() == Extended::quiet_nan());
    EXPECT_EQ(Extended::quiet_nan() <=> one, std::partial_ordering::unordered);
}

// Fields that are no value of the format: a non-zero exponent with the leading bit clear.
// No input makes one, but from_parts takes the fields as they stand.
const Extended kOutsideTheFormat[] = {
    // Pseudo-zeros: a zero significand under a non-zero exponent.
    make(false, 16383, 0),
    make(true, 1, 0),
    make(false, 32766, 0),
    // Unnormals.
    make(false, 16383, kTop >> 1),
    make(true, 1, 1),
    make(false, 32766, ~kTop),
    // A pseudo-infinity and a pseudo-NaN.
    make(false, 0x7FFF, 0),
    make(true, 0x7FFF, (kTop >> 1) | 1),
};

// The other operand: every class of value, a signalling NaN and the ends of the range.
const Extended kEveryKindOfOperand[] = {
    Extended{},
    -Extended{},
    Extended::infinity(false),
    Extended::infinity(true),
    Extended::quiet_nan(),
    make(false, 0x7FFF, kTop | 1),
    Extended::from_integer(1),
    -Extended::from_integer(7),
    make(false, 1, kTop),
    make(true, 32766, ~std::uint64_t{0}),
};

enum class Operation { add, subtract, multiply, divide };
constexpr Operation kOperations[] = {Operation::add, Operation::subtract, Operation::multiply, Operation::divide};

Extended apply(Operation op, const Extended& a, const Extended& b) {
    switch (op) {
        case Operation::add: return a + b;
        case Operation::subtract: return a - b;
        case Operation::multiply: return a * b;
        case Operation::divide: return a / b;
    }
    return {};
}

// Such an operand, on either side and whatever the other, gives the default NaN: no
// arithmetic is done on fields that hold no value.
TEST(Extended, AnOperandOutsideTheFormatGivesTheDefaultNaN) {
    for (const Operation op : kOperations) {
        for (const Extended& odd : kOutsideTheFormat) {
            for (const Extended& other : kEveryKindOfOperand) {
                EXPECT_TRUE(apply(op, odd, other).same_bits(Extended::quiet_nan()))
                    << "operation " << static_cast<int>(op) << ": " << odd.biased_exponent() << ":" << std::hex
                    << odd.significand() << " first";
                EXPECT_TRUE(apply(op, other, odd).same_bits(Extended::quiet_nan()))
                    << "operation " << static_cast<int>(op) << ": " << odd.biased_exponent() << ":" << std::hex
                    << odd.significand() << " second";
            }
            EXPECT_TRUE(apply(op, odd, odd).same_bits(Extended::quiet_nan())) << static_cast<int>(op);
        }
    }
}

// ---- Second opinion: the x87 unit, whose long double is this very format. ----

#if LDBL_MANT_DIG == 64

using test::from_x87;
using test::to_x87;

// A result the x87 unit gives as a subnormal, or as the smallest normal (which a
// subnormal rounding may reach from below), is not comparable with a type that has no
// subnormals.
bool comparable(long double x87_result) {
    const Extended r = from_x87(x87_result);
    // A result of exactly zero stays comparable; exponent 0 with any other significand is a
    // subnormal.
    if (r.biased_exponent() == 0) return r.significand() == 0;
    return !(r.biased_exponent() == 1 && r.significand() == kTop);
}

// Both comparisons depend on the unit's settings. 2 to the -63 is the last place of 1.0 at 64 bits
// and would vanish at a lower precision; 2 to the -64 is half of it, a tie that must fall back to
// the even 1.0. The volatile operands make the additions happen at run time instead of being
// folded by the compiler.
void require_x87_nearest_64_bit() {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    volatile long double one = 1.0L;
    volatile long double tiny = std::ldexp(1.0L, -63);
    ASSERT_NE(one + tiny, one) << "the x87 unit does not round to 64 bits";
    volatile long double half_tie = std::ldexp(1.0L, -64);
    ASSERT_EQ(one + half_tie, one) << "the x87 unit does not round halves to even";
}

// A single seeded generator feeds every draw, so adding or removing one draw shifts all operands
// after it.
class OperandSource {
public:
    explicit OperandSource(std::uint64_t seed) : random_(seed) {}

    std::uint64_t bits() { return random_(); }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Significands that provoke the interesting roundings: short ones (exact products,
    // halfway sums and quotients), runs of ones (carries out of the significand),
    // and plain random ones.
    std::uint64_t significand() {
        // Every case leaves bit 63 set, which a normal number needs.
        switch (uniform(0, 4)) {
            case 0: {
                const int length = uniform(1, 64);
                // Keeps the top length bits: for length 4 the mask clears the low 60. Length 64 is
                // set apart because shifting a 64-bit value by 64 is undefined.
                return (bits() | kTop) & ~(length == 64 ? 0 : (~std::uint64_t{0} >> length));
            }
            case 1: return ~std::uint64_t{0} - static_cast<std::uint64_t>(uniform(0, 3));
            case 2: return ~std::uint64_t{0} << uniform(0, 63);
            case 3: return kTop | static_cast<std::uint64_t>(uniform(0, 3));
            default: return bits() | kTop;
        }
    }
    bool sign() { return (bits() & 1) != 0; }
    // The clamp keeps out exponent 0 (zero and subnormals) and 32767 (infinity and NaN), since
    // exponents() may ask for values beyond either end. The order in which sign and significand
    // are drawn is left to the compiler, so one seed may give other operands elsewhere.
    Extended value(int biased) { return make(sign(), std::clamp(biased, 1, 32766), significand()); }

private:
    std::mt19937_64 random_;
};

long double apply_x87(Operation op, long double a, long double b) {
    switch (op) {
        case Operation::add: return a + b;
        case Operation::subtract: return a - b;
        case Operation::multiply: return a * b;
        case Operation::divide: return a / b;
    }
    return 0;
}

// Exponent pairs: near each other (the ordinary case), across the whole range, and at
// the ends, where the result overflows or leaves the normal range.
std::pair<int, int> exponents(OperandSource& source, Operation op) {
    const int bias = Extended::kBias;
    const int a = source.uniform(1, 32766);
    switch (source.uniform(0, 3)) {
        case 0: {
            const int near = source.uniform(bias - 70, bias + 70);
            // A gap of up to 140 goes well past the 64 bits of the significand, so the smaller
            // operand is at times shifted out entirely and can matter only for rounding.
            if (op == Operation::add) return {near, near - source.uniform(0, 140)};
            return {near, source.uniform(bias - 70, bias + 70)};
        }
        case 1: return {a, source.uniform(1, 32766)};
        case 2:  // results at the top of the range
            if (op == Operation::add) return {source.uniform(32760, 32766), source.uniform(32760, 32766)};
            // A product has exponent a + b - bias, so this partner aims at 32766 plus the offset:
            // 32764 to 32767, on both sides of overflow. Where the partner itself falls out of
            // range, value() clamps it and the pair becomes an ordinary one.
            if (op == Operation::multiply) return {a, 32766 + bias - a + source.uniform(-2, 1)};
            // A quotient has exponent a - b + bias, which here comes to 32766 minus the offset,
            // again 32764 to 32767.
            return {a, a - 32766 + bias + source.uniform(-1, 2)};
        default:  // results at the bottom of the range
            // Two small operands of opposite sign can cancel to a result below the normal range.
            if (op == Operation::add) return {source.uniform(1, 70), source.uniform(1, 70)};
            // Aims at exponents -1 to 3, around the smallest normal exponent 1; the quotient in
            // the next line does the same.
            if (op == Operation::multiply) return {a, 1 + bias - a + source.uniform(-2, 2)};
            return {a, a - 1 + bias + source.uniform(-2, 2)};
    }
}

void compare_with_x87(Operation op, std::uint64_t seed) {
    OperandSource source(seed);
    int mismatches = 0;
    long compared = 0;
    for (long i = 0; i < 1'000'000; ++i) {
        const auto [ea, eb] = exponents(source, op);
        const Extended a = source.value(ea);
        const Extended b = source.value(eb);
        const long double expected = apply_x87(op, to_x87(a), to_x87(b));
        // Leaves the loop before the software type is asked, so such a pair counts neither as
        // compared nor as a mismatch.
        if (!comparable(expected)) continue;
        ++compared;
        const Extended got = apply(op, a, b);
        // The counter moves only when the bits differ, because && stops before it otherwise. The
        // first ten mismatches are printed and the rest only counted.
        if (!got.same_bits(from_x87(expected)) && ++mismatches <= 10) {
            ADD_FAILURE() << std::hex << "a=" << a.is_negative() << ":" << a.biased_exponent() << ":" << a.significand()
                          << " b=" << b.is_negative() << ":" << b.biased_exponent() << ":" << b.significand() << " got "
                          << got.biased_exponent() << ":" << got.significand() << " x87 "
                          << from_x87(expected).biased_exponent() << ":" << from_x87(expected).significand();
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Guards against passing on too few pairs, should the filter above drop more than a tenth of
    // them.
    EXPECT_GT(compared, 900'000);
}

TEST(ExtendedAgainstX87, Add) {
    require_x87_nearest_64_bit();
    compare_with_x87(Operation::add, 1);
}

TEST(ExtendedAgainstX87, Multiply) {
    require_x87_nearest_64_bit();
    compare_with_x87(Operation::multiply, 2);
}

TEST(ExtendedAgainstX87, Divide) {
    require_x87_nearest_64_bit();
    compare_with_x87(Operation::divide, 3);
}

TEST(ExtendedAgainstX87, SpecialOperands) {
    require_x87_nearest_64_bit();
    const Extended specials[] = {Extended{},
                                 -Extended{},
                                 Extended::infinity(false),
                                 Extended::infinity(true),
                                 Extended::quiet_nan(),
                                 Extended::from_integer(3),
                                 -Extended::from_integer(7)};
    for (const Operation op : {Operation::add, Operation::multiply, Operation::divide}) {
        for (const Extended& a : specials) {
            for (const Extended& b : specials) {
                const Extended expected = from_x87(apply_x87(op, to_x87(a), to_x87(b)));
                EXPECT_TRUE(apply(op, a, b).same_bits(expected))
                    << "operation " << static_cast<int>(op) << ": " << to_x87(a) << " and " << to_x87(b);
            }
        }
    }
    // Exact cancellation gives positive zero.
    const Extended five = Extended::from_integer(5);
    EXPECT_TRUE((five - five).same_bits(Extended{}));
}

// The x87 unit takes an operand outside the format as an invalid operation, which gives
// its default NaN before any other operand counts: the answer the type gives too.
TEST(ExtendedAgainstX87, OperandsOutsideTheFormat) {
    require_x87_nearest_64_bit();
    for (const Operation op : kOperations) {
        for (const Extended& odd : kOutsideTheFormat) {
            for (const Extended& other : kEveryKindOfOperand) {
                EXPECT_TRUE(apply(op, odd, other).same_bits(from_x87(apply_x87(op, to_x87(odd), to_x87(other)))))
                    << "operation " << static_cast<int>(op) << ": " << to_x87(odd) << " and " << to_x87(other);
                EXPECT_TRUE(apply(op, other, odd).same_bits(from_x87(apply_x87(op, to_x87(other), to_x87(odd)))))
                    << "operation " << static_cast<int>(op) << ": " << to_x87(other) << " and " << to_x87(odd);
            }
        }
    }
}

#else

// Stands in for the comparisons where long double has another format, so the log shows them as
// skipped instead of leaving them out silently.
TEST(ExtendedAgainstX87, Skipped) {
    GTEST_SKIP() << "this host's long double is not the x87 extended format: no second opinion";
}

#endif

}  // namespace
}  // namespace reconv
