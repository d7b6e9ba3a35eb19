// The old layout's decimal values: 8-byte IEEE doubles, least significant byte first.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace reconv {

// The double stored at `bytes`, least significant byte first, whatever the host's order.
// Inline: the scanner loads every decimal value through it.
inline double load_double_le(const std::uint8_t* bytes) noexcept {
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    return std::bit_cast<double>(bits);
}

}  // namespace reconv
