// The portable 128-bit integer against the compiler's own, operator by operator, on
// operands that reach every carry and borrow between the halves.
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "numbers/uint128.hpp"

namespace reconv {
namespace {

#if defined(__SIZEOF_INT128__)

using Builtin = BuiltinUint128;

// The high half is widened before the shift, since shifting a 64-bit value by 64 is undefined.
Builtin builtin(PortableUint128 x) { return (Builtin{x.high()} << 64) | x.low(); }

// Halves that are often all ones, all zeros or one bit, so that carries cross them.
std::uint64_t random_half(std::mt19937_64& random) {
    // Draws 4 and 5 share the default, so a third of the halves are random numbers of varying
    // length.
    switch (random() % 6) {
        case 0: return 0;
        case 1: return ~std::uint64_t{0};
        case 2: return std::uint64_t{1} << (random() % 64);
        case 3: return ~std::uint64_t{0} << (random() % 64);
        default: return random() >> (random() % 64);
    }
}

// Expects operands named a and b in the scope that uses it, for the failure message.
#define EXPECT_SAME(portable, expected)          \
    EXPECT_TRUE(builtin(portable) == (expected)) \
        << "a " << std::hex << a.high() << ":" << a.low() << ", b " << b.high() << ":" << b.low()

TEST(PortableUint128, EveryOperatorAgreesWithTheBuiltinType) {
    // The fixed seed gives the same operands on every run, so a failure can be repeated.
    std::mt19937_64 random(31);
    // EXPECT failures do not end the test, so the loop stops itself after the first failing round.
    for (int i = 0; i < 200000 && !HasFailure(); ++i) {
        const PortableUint128 a{random_half(random), random_half(random)};
        const PortableUint128 b{random_half(random), random_half(random)};
        const Builtin wa = builtin(a);
        const Builtin wb = builtin(b);
        EXPECT_SAME(a + b, wa + wb);
        EXPECT_SAME(a - b, wa - wb);
        EXPECT_SAME(a * b, wa * wb);
        EXPECT_SAME(a & b, wa & wb);
        EXPECT_SAME(a | b, wa | wb);
        // One factor is widened first; a 64-bit product would lose its upper half.
        EXPECT_SAME(PortableUint128::multiply(a.low(), b.high()), Builtin{a.low()} * b.high());
        // Stays within 0 to 127, as the built-in shift is undefined from 128 on.
        const int shift = static_cast<int>(random() % 128);
        EXPECT_SAME(a << shift, wa << shift);
        EXPECT_SAME(a >> shift, wa >> shift);
        if (b.low() != 0) {
            EXPECT_SAME(a / b.low(), wa / b.low());
        }
        // Increments a copy, so a keeps its value for the checks below.
        PortableUint128 next = a;
        EXPECT_SAME(++next, wa + 1);
        EXPECT_EQ(a == b, wa == wb);
        EXPECT_EQ(a < b, wa < wb);
        EXPECT_EQ(a > b, wa > wb);
        EXPECT_EQ(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(wa));
        // Setting bit 0 keeps the operand from being zero, which has no top bit.
        EXPECT_EQ(top_bit(a | 1), top_bit(wa | 1));
    }
}

#else

TEST(PortableUint128, Skipped) { GTEST_SKIP() << "this compiler has no 128-bit integer to compare with"; }

#endif

}  // namespace
}  // namespace reconv
