/*
 * Converts between extended precision and a six-byte real: byte 0 is the exponent plus 129, or 0
 * for the value zero, and bytes 1 to 5 hold a 39-bit fraction, lowest byte first, with the sign in
 * the top bit of the last. The leading one bit is not stored, so decoding puts it back. Encoding
 * rounds 64 significant bits to 40 and can end in error 205.
 */
#include "common/real6.hpp"

#include "common/fatal.hpp"

namespace reconv {

namespace {

constexpr int kReal6Bias = 129;
constexpr unsigned kOverflowError = 205;
constexpr int kDroppedBits = 64 - 40;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 39) - 1;

}  // namespace

void encode_real6(Extended value, std::uint8_t* destination) noexcept {
    if (value.is_zero()) {
        for (int i = 0; i < 6; ++i) destination[i] = 0;
        return;
    }
    if (!value.is_finite()) fatal::runtime_error(kOverflowError);

    std::uint64_t kept = value.significand() >> kDroppedBits;
    int exponent = value.exponent();
    // The highest dropped bit alone decides, so an exact half rounds away from zero.
    if (((value.significand() >> (kDroppedBits - 1)) & 1) != 0) {
        ++kept;
        if ((kept >> 40) != 0) {  // all forty were ones: 1.000... x 2^(exponent + 1)
            kept >>= 1;
            ++exponent;
        }
    }
    // Computed after rounding, since a carry can lift the exponent past the limit. 1.0 gives 0 +
    // 129 and a zero fraction: bytes 129, 0, 0, 0, 0, 0.
    const int biased = exponent + kReal6Bias;
    if (biased > 255) fatal::runtime_error(kOverflowError);
    // A value too small for the format becomes zero, without its sign and without an error.
    if (biased <= 0) {
        for (int i = 0; i < 6; ++i) destination[i] = 0;
        return;
    }
    const std::uint64_t fraction = kept & kFractionMask;
    destination[0] = static_cast<std::uint8_t>(biased);
    for (int i = 0; i < 5; ++i) destination[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    if (value.is_negative()) destination[5] |= 0x80;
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
