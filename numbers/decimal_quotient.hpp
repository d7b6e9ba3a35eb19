// The value of a decimal integer with a few decimals, n / 10^d, rounded once to the
// extended format (64 significant bits, halves to even) with plain 64-bit integer steps.
// It is the same single correctly rounded division that the extended arithmetic performs
// on the exact operands n and 10^d, so both give the same bits; it only costs far less.
#pragma once

#include <cstdint>

#include "numbers/extended.hpp"

namespace reconv {

// The most decimals the division takes: 10^9 still fits 32 bits, which keeps each step a
// 64-by-32-bit division.
inline constexpr int kMaxQuotientDecimals = 9;

// n / 10^decimals for `decimals` from 0 to kMaxQuotientDecimals, negated when `negative`
// (a zero n gives a zero of that sign).
Extended decimal_quotient(std::uint64_t n, int decimals, bool negative) noexcept;

}  // namespace reconv
