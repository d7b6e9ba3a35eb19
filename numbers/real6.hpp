// The six-byte real of the new record layout: byte 0 the exponent with bias 129 (0 for
// zero), bytes 1 to 5 the 39 fraction bits below an implicit leading 1, least
// significant first, and the sign in bit 7 of byte 5.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "numbers/extended.hpp"

namespace reconv {

using Real6 = std::array<std::uint8_t, 6>;

// Rounds the 64-bit significand to 40 bits by the 41st bit alone (a half goes away from
// zero), carrying into the exponent when all 40 were ones. Below 2^-128 the result is
// six zero bytes, sign dropped. At 2^127 and above (infinities and NaNs included) there
// is no 6-byte real: the caller decides what that means (the converter ends with 205).
std::optional<Real6> encode_real6(Extended value) noexcept;

// Exact; a zero exponent byte is zero whatever the other bytes hold.
Extended decode_real6(const std::uint8_t* bytes) noexcept;

// Exact as well: 40 significant bits and exponents from -128 to 126 fit a double.
double real6_to_double(const std::uint8_t* bytes) noexcept;

}  // namespace reconv
