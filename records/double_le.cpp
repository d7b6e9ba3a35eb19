/*
 * Builds a double's bits by shifting in byte 7 first, byte 0 last; `bytes` needs no alignment.
 */
#include "records/double_le.hpp"

#include <bit>

namespace reconv {

double load_double_le(const std::uint8_t* bytes) noexcept {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    return std::bit_cast<double>(bits);
}

}  // namespace reconv
