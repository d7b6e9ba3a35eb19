// Multiplying or dividing by 10^n in extended precision, the same way wherever the
// system scales a decimal value.
#pragma once

#include <array>
#include <cstdint>

#include "numbers/extended.hpp"

namespace reconv {

// 10^0 to 10^19, every power of ten that fits 64 bits: the one table of integer powers
// that the scaling, the decimal quotient and the number writer share.
inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (auto& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// The extended values nearest to 10^8, 10^16, 10^32, ..., 10^4096 (10^(8 x 2^j) for
// j = 0 to 9), derived from the exact integer powers; a test checks every one of them.
inline constexpr std::array<Extended, 10> kBinaryPowersOfTen = {
    Extended::from_parts(false, 0x4019, 0xBEBC200000000000),  // 10^8
    Extended::from_parts(false, 0x4034, 0x8E1BC9BF04000000),  // 10^16
    Extended::from_parts(false, 0x4069, 0x9DC5ADA82B70B59E),  // 10^32
    Extended::from_parts(false, 0x40D3, 0xC2781F49FFCFA6D5),  // 10^64
    Extended::from_parts(false, 0x41A8, 0x93BA47C980E98CE0),  // 10^128
    Extended::from_parts(false, 0x4351, 0xAA7EEBFB9DF9DE8E),  // 10^256
    Extended::from_parts(false, 0x46A3, 0xE319A0AEA60E91C7),  // 10^512
    Extended::from_parts(false, 0x4D48, 0xC976758681750C17),  // 10^1024
    Extended::from_parts(false, 0x5A92, 0x9E8B3B5DC53D5DE5),  // 10^2048
    Extended::from_parts(false, 0x7525, 0xC46052028A20979B),  // 10^4096
};

// The largest |n| that the scaling below covers: one step of 10^4096 leaves at most
// 8191, whose eighths the ten binary powers cover. The system's values need far less.
inline constexpr int kMaxPowerOfTen = 4096 + 8191;

// value x 10^n for n >= 0, value / 10^-n for n < 0: first one step of 10^4096 when |n|
// exceeds 4096, then one factor P, exact 10^(|n| mod 8) times the binary powers of the
// set bits of |n| div 8, lowest first; value x P or value / P. Factors up to 10^27 are
// exact. |n| must not exceed kMaxPowerOfTen.
Extended scale_by_power_of_ten(Extended value, int n) noexcept;

}  // namespace reconv
