// The host's long double as a second opinion, where it is the x87 80-bit format: the
// same sign, exponent and significand as the product's extended type, bit for bit.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "numbers/extended.hpp"

#if LDBL_MANT_DIG == 64
#define RECONV_HAVE_X87 1

namespace reconv::test {

inline long double to_x87(const Extended& x) {
    unsigned char bytes[sizeof(long double)] = {};
    const std::uint64_t significand = x.significand();
    const std::uint16_t top = static_cast<std::uint16_t>(x.biased_exponent() | (x.is_negative() ? 0x8000 : 0));
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &top, 2);
    long double result;
    std::memcpy(&result, bytes, sizeof result);
    return result;
}

inline Extended from_x87(long double value) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::uint64_t significand;
    std::uint16_t top;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&top, bytes + 8, 2);
    return Extended::from_parts((top & 0x8000) != 0, top & 0x7FFF, significand);
}

}  // namespace reconv::test

#endif
