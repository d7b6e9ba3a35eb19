#include "numbers/extended.hpp"

#include <bit>

#include "numbers/rounding.hpp"
#include "numbers/uint128.hpp"

namespace reconv {

namespace {

using Wide = Uint128;

// The one rounding step of every operation: the exact (or sticky-marked) result
// `magnitude` x 2^scale, rounded to 64 significant bits, halves to even. Operations
// that cannot hold their exact result in 128 bits leave a set lowest bit for whatever
// was cut off, far below the rounding position, so the rounding still sees on which
// side of the half the exact result lies.
Extended round_and_pack(bool negative, int scale, Wide magnitude) noexcept {
    const int top = top_bit(magnitude);
    int exponent = scale + top;
    std::uint64_t significand;
    if (top > 63) {
        const int cut = top - 63;
        const Wide rest = magnitude & ((Wide{1} << cut) - 1);
        const Wide half = Wide{1} << (cut - 1);
        Wide kept = round_half_to_even(magnitude >> cut, rest, half);
        if (high_half(kept) != 0) {  // all ones carried out: the next power of two
            kept = Extended::kLeadingBit;
            ++exponent;
        }
        significand = low_half(kept);
    } else {
        significand = static_cast<std::uint64_t>(magnitude) << (63 - top);
    }
    const int biased = exponent + Extended::kBias;
    if (biased >= Extended::kSpecialExponent) return Extended::infinity(negative);
    if (biased <= 0) return Extended::from_parts(negative, 0, 0);
    return Extended::from_parts(negative, static_cast<std::uint16_t>(biased), significand);
}

Extended quieted(const Extended& nan) noexcept {
    return Extended::from_parts(nan.is_negative(), Extended::kSpecialExponent,
                                nan.significand() | (Extended::kLeadingBit >> 1));
}

// Fields that are no value of the format: a non-zero exponent with the leading bit clear
// (pseudo-zeros, unnormals, pseudo-infinities, pseudo-NaNs). The arithmetic below relies
// on that bit (a zero significand would shift by 64, or divide by zero), so an operand
// like that gives the default NaN before anything else is looked at, as the x87 unit's
// invalid operation does.
bool outside_the_format(Extended a, Extended b) noexcept {
    const auto outside = [](Extended x) { return !x.is_zero() && (x.significand() & Extended::kLeadingBit) == 0; };
    return outside(a) || outside(b);
}

// -1, 0 or 1 as |a| is below, equal to or above |b|; both finite.
int compare_magnitude(Extended a, Extended b) noexcept {
    if (a.biased_exponent() != b.biased_exponent()) return a.biased_exponent() < b.biased_exponent() ? -1 : 1;
    if (a.significand() != b.significand()) return a.significand() < b.significand() ? -1 : 1;
    return 0;
}

double to_double_bits(bool negative, std::uint64_t magnitude_bits) noexcept {
    return std::bit_cast<double>(magnitude_bits | (negative ? std::uint64_t{1} << 63 : 0));
}

}  // namespace

Extended operator+(Extended a, Extended b) noexcept {
    if (outside_the_format(a, b)) return Extended::quiet_nan();
    if (a.is_nan()) return quieted(a);
    if (b.is_nan()) return quieted(b);
    if (a.is_infinity()) {
        if (b.is_infinity() && b.is_negative() != a.is_negative()) return Extended::quiet_nan();
        return a;
    }
    if (b.is_infinity()) return b;
    if (a.is_zero() && b.is_zero()) return Extended::from_parts(a.is_negative() && b.is_negative(), 0, 0);
    if (a.is_zero()) return b;
    if (b.is_zero()) return a;

    const bool a_larger = compare_magnitude(a, b) >= 0;
    const Extended& large = a_larger ? a : b;
    const Extended& small = a_larger ? b : a;
    const int distance = large.exponent() - small.exponent();

    // 62 spare bits below the significands hold the aligned smaller operand exactly
    // whenever cancellation can matter (distance 0 or 1); beyond that a sticky bit
    // stands for the bits shifted out.
    const Wide big = Wide{large.significand()} << 62;
    Wide little = Wide{small.significand()} << 62;
    if (distance >= 126) {
        little = 1;
    } else if (distance > 0) {
        const bool lost = (little & ((Wide{1} << distance) - 1)) != 0;
        little >>= distance;
        if (lost) little |= 1;
    }
    const bool same_sign = a.is_negative() == b.is_negative();
    const Wide magnitude = same_sign ? big + little : big - little;
    if (magnitude == 0) return Extended{};  // exact cancellation gives positive zero
    return round_and_pack(large.is_negative(), large.exponent() - 63 - 62, magnitude);
}

Extended operator*(Extended a, Extended b) noexcept {
    if (outside_the_format(a, b)) return Extended::quiet_nan();
    if (a.is_nan()) return quieted(a);
    if (b.is_nan()) return quieted(b);
    const bool negative = a.is_negative() != b.is_negative();
    if (a.is_infinity() || b.is_infinity()) {
        if (a.is_zero() || b.is_zero()) return Extended::quiet_nan();
        return Extended::infinity(negative);
    }
    if (a.is_zero() || b.is_zero()) return Extended::from_parts(negative, 0, 0);
    const Wide product = Wide{a.significand()} * b.significand();
    return round_and_pack(negative, (a.exponent() - 63) + (b.exponent() - 63), product);
}

Extended operator/(Extended a, Extended b) noexcept {
    if (outside_the_format(a, b)) return Extended::quiet_nan();
    if (a.is_nan()) return quieted(a);
    if (b.is_nan()) return quieted(b);
    const bool negative = a.is_negative() != b.is_negative();
    if (a.is_infinity()) {
        if (b.is_infinity()) return Extended::quiet_nan();
        return Extended::infinity(negative);
    }
    if (b.is_infinity()) return Extended::from_parts(negative, 0, 0);
    if (b.is_zero()) {
        if (a.is_zero()) return Extended::quiet_nan();
        return Extended::infinity(negative);  // the zero-divide exception is masked
    }
    if (a.is_zero()) return Extended::from_parts(negative, 0, 0);

    // A quotient of 64 bits exactly, then two bits that say where the remainder lies:
    // above, at or below half of the quotient's last unit.
    const std::uint64_t divisor = b.significand();
    const int shift = a.significand() >= divisor ? 63 : 64;
    const Wide numerator = Wide{a.significand()} << shift;
    const Wide quotient = numerator / divisor;
    const Wide twice_rest = (numerator - quotient * divisor) * 2;
    unsigned position = 0;
    if (twice_rest > divisor) position = 3;
    else if (twice_rest == divisor) position = 2;
    else if (twice_rest != 0) position = 1;
    return round_and_pack(negative, a.exponent() - b.exponent() - shift - 2, (quotient << 2) | position);
}

bool operator==(Extended a, Extended b) noexcept { return (a <=> b) == std::partial_ordering::equivalent; }

std::partial_ordering operator<=>(Extended a, Extended b) noexcept {
    if (a.is_nan() || b.is_nan()) return std::partial_ordering::unordered;
    if (a.is_zero() && b.is_zero()) return std::partial_ordering::equivalent;
    if (a.is_negative() != b.is_negative())
        return a.is_negative() ? std::partial_ordering::less : std::partial_ordering::greater;
    int order = compare_magnitude(a, b);
    if (a.is_negative()) order = -order;
    if (order < 0) return std::partial_ordering::less;
    if (order > 0) return std::partial_ordering::greater;
    return std::partial_ordering::equivalent;
}

double Extended::to_double() const noexcept {
    constexpr std::uint64_t kDoubleInfinity = std::uint64_t{0x7FF} << 52;
    if (is_nan()) return to_double_bits(negative_, kDoubleInfinity | (std::uint64_t{1} << 51));
    if (is_infinity()) return to_double_bits(negative_, kDoubleInfinity);
    if (is_zero()) return to_double_bits(negative_, 0);

    // The double's bits below its exponent field count in units of 2^-1074 for
    // subnormals, or hold the 52 fraction bits for normal values; both come from
    // one rounding of the significand at the right place.
    const int e = exponent();
    const int cut = e >= -1022 ? 11 : 11 + (-1022 - e);
    if (cut > 65) return to_double_bits(negative_, 0);
    const Wide wide = Wide{significand_} << 1;  // one spare bit so that a cut of 65 works
    const int wide_cut = cut + 1;
    const Wide rest = wide & ((Wide{1} << wide_cut) - 1);
    const Wide half = Wide{1} << (wide_cut - 1);
    const std::uint64_t kept = round_half_to_even(low_half(wide >> wide_cut), rest, half);
    if (e < -1022) return to_double_bits(negative_, kept);  // 2^52 spills into the exponent: fine
    // kept lies in [2^52, 2^53]; the carry to 2^53 moves into the exponent field.
    const std::uint64_t biased = static_cast<std::uint64_t>(e + 1023);
    const std::uint64_t bits = (biased << 52) + (kept - (std::uint64_t{1} << 52));
    if (bits >= kDoubleInfinity) return to_double_bits(negative_, kDoubleInfinity);
    return to_double_bits(negative_, bits);
}

}  // namespace reconv
