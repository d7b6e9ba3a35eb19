/*
 * Scales an extended value with at most two roundings of the value itself, since the power left
 * after the 10^4096 step is first gathered into one factor.
 */
#include "numbers/power_of_ten.hpp"

namespace reconv {

namespace {

// 10^0 to 10^7, exact.
constexpr std::array<Extended, 8> kSmallPowersOfTen = [] {
    std::array<Extended, 8> powers{};
    for (std::size_t n = 0; n < powers.size(); ++n) powers[n] = Extended::from_integer(kPowersOfTen[n]);
    return powers;
}();

constexpr Extended kTenTo4096 = kBinaryPowersOfTen[9];

}  // namespace

Extended scale_by_power_of_ten(Extended value, int n) noexcept {
    Extended result = value;
    if (n > 4096) {
        result = result * kTenTo4096;
        n -= 4096;
    } else if (n < -4096) {
        result = result / kTenTo4096;
        n += 4096;
    }
    if (n == 0) return result;

    const unsigned magnitude = n < 0 ? static_cast<unsigned>(-n) : static_cast<unsigned>(n);
    // For n = 29 the factor starts at 10^5, and 29 / 8 = 3 (bits 0 and 1) brings in 10^8 and
    // 10^16.
    Extended factor = kSmallPowersOfTen[magnitude % 8];
    unsigned eighths = magnitude / 8;
    for (std::size_t j = 0; eighths != 0 && j < kBinaryPowersOfTen.size(); ++j, eighths >>= 1) {
        if ((eighths & 1) != 0) factor = factor * kBinaryPowersOfTen[j];
    }
    // Dividing keeps small factors exact, which a negative power of ten could not be in binary.
    return n > 0 ? result * factor : result / factor;
}

}  // namespace reconv
