#include "numbers/real6.hpp"

#include <bit>
#include <cstring>

namespace reconv {

namespace {

constexpr int kReal6Bias = 129;
constexpr int kDroppedBits = 64 - 40;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 39) - 1;

}  // namespace

std::optional<Real6> encode_real6(Extended value) noexcept {
    Real6 result{};
    if (value.is_zero()) return result;
    if (!value.is_finite()) return std::nullopt;

    // The 40 kept bits plus the first dropped one. A carry out of the 40 bits leaves
    // 2^40, which is 1.000... x 2^(exponent + 1): fraction bits all zero either way.
    const std::uint64_t kept =
        (value.significand() >> kDroppedBits) + ((value.significand() >> (kDroppedBits - 1)) & 1);
    const unsigned carried = static_cast<unsigned>(kept >> 40);
    const int biased = value.exponent() + static_cast<int>(carried) + kReal6Bias;
    if (biased > 255) return std::nullopt;
    if (biased <= 0) return result;
    const std::uint64_t bytes = static_cast<std::uint64_t>(biased) | ((kept & kFractionMask) << 8) |
                                (value.is_negative() ? std::uint64_t{0x80} << 40 : 0);
    // Stored in as few pieces as the host allows: the converter reads the six bytes back
    // at once, and a read spanning several small stores would wait for them to land.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(result.data(), &bytes, 6);
    } else {
        for (int i = 0; i < 6; ++i) result[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes >> (8 * i));
    }
    return result;
}

Extended decode_real6(const std::uint8_t* bytes) noexcept {
    if (bytes[0] == 0) return Extended{};
    std::uint64_t fraction = 0;
    for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | bytes[1 + i];
    fraction &= kFractionMask;
    const bool negative = (bytes[5] & 0x80) != 0;
    return Extended::from_parts(negative, static_cast<std::uint16_t>(bytes[0] - kReal6Bias + Extended::kBias),
                                Extended::kLeadingBit | (fraction << kDroppedBits));
}

double real6_to_double(const std::uint8_t* bytes) noexcept { return decode_real6(bytes).to_double(); }

}  // namespace reconv
