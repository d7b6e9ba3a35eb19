#include "numbers/decimal_quotient.hpp"

#include <array>
#include <bit>

#include "numbers/power_of_ten.hpp"
#include "numbers/rounding.hpp"
#include "numbers/uint128.hpp"

namespace reconv {

namespace {

struct Divisor {
    std::uint32_t value;       // 10^d
    int top;                   // index of its highest set bit
    std::uint64_t normalized;  // value shifted so that bit 63 is its highest
};

constexpr Divisor make_divisor(std::uint32_t value) noexcept {
    const int top = 63 - std::countl_zero(std::uint64_t{value});
    return {value, top, std::uint64_t{value} << (63 - top)};
}

constexpr std::array<Divisor, kMaxQuotientDecimals + 1> kDivisors = [] {
    std::array<Divisor, kMaxQuotientDecimals + 1> divisors{};
    for (std::size_t d = 0; d < divisors.size(); ++d) {
        divisors[d] = make_divisor(static_cast<std::uint32_t>(kPowersOfTen[d]));
    }
    return divisors;
}();

struct QuotientAndRest {
    std::uint64_t quotient;
    std::uint64_t rest;
};

// (high x 2^64 + low) / D for high < D = 10^Decimals < 2^32, in two 64-by-32-bit steps
// of 32 bits each. D is a constant here, so each step compiles to a multiplication, not
// a division.
template <int Decimals>
QuotientAndRest divide_by(std::uint64_t high, std::uint64_t low) noexcept {
    constexpr std::uint64_t D = kDivisors[Decimals].value;
    const std::uint64_t upper = (high << 32) | (low >> 32);
    const std::uint64_t upper_rest = upper % D;
    const std::uint64_t lower = (upper_rest << 32) | (low & 0xFFFFFFFFu);
    return {((upper / D) << 32) | (lower / D), lower % D};
}

QuotientAndRest divide(int decimals, std::uint64_t high, std::uint64_t low) noexcept {
    switch (decimals) {
        case 1: return divide_by<1>(high, low);
        case 2: return divide_by<2>(high, low);
        case 3: return divide_by<3>(high, low);
        case 4: return divide_by<4>(high, low);
        case 5: return divide_by<5>(high, low);
        case 6: return divide_by<6>(high, low);
        case 7: return divide_by<7>(high, low);
        case 8: return divide_by<8>(high, low);
        default: return divide_by<9>(high, low);
    }
}

}  // namespace

Extended decimal_quotient(std::uint64_t n, int decimals, bool negative) noexcept {
    if (n == 0) return Extended::from_parts(negative, 0, 0);
    const Extended whole = Extended::from_integer(n);
    if (decimals == 0) return negative ? -whole : whole;

    // n x 2^shift / D with the shift chosen so that the quotient has exactly 64 bits:
    // the significand, with the remainder telling on which side of the half the exact
    // value lies.
    const Divisor& divisor = kDivisors[static_cast<unsigned>(decimals)];
    const int top = whole.exponent();
    const int shift = 63 - top + divisor.top + (whole.significand() < divisor.normalized ? 1 : 0);
    const Uint128 numerator = Uint128{n} << shift;
    const QuotientAndRest q = divide(decimals, high_half(numerator), low_half(numerator));

    // Twice the rest against D is the rest against half of D. (An exact half cannot
    // arise, the shift always exceeding the factors of two in 10^d, but halves to even
    // is the rule, so the rule is what stands here.)
    std::uint64_t significand = round_half_to_even(q.quotient, q.rest * 2, std::uint64_t{divisor.value});
    int exponent = 63 - shift;
    if (significand == 0) {  // all ones carried out: the next power of two
        significand = Extended::kLeadingBit;
        ++exponent;
    }
    return Extended::from_parts(negative, static_cast<std::uint16_t>(exponent + Extended::kBias), significand);
}

}  // namespace reconv
