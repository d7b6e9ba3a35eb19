// The old layout's decimal values: 8-byte IEEE doubles, least significant byte first.
#pragma once

#include <cstdint>

namespace reconv {

// The double stored at `bytes`, least significant byte first, whatever the host's order.
double load_double_le(const std::uint8_t* bytes) noexcept;

}  // namespace reconv
