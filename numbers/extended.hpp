// The 80-bit extended format as a software type: a sign, a 15-bit exponent with bias
// 16383 and a 64-bit significand whose leading bit is explicit. Every operation rounds
// to nearest, halves to even, and an overflow gives an infinity, so the bytes of every
// value are the same on every host whatever its floating-point unit or compiler flags.
//
// There are no subnormals: a result below the normal range (2^-16382) becomes a zero of
// its sign. Nothing is lost by that here, since everything below 2^-128 is a zero as a
// six-byte real anyway.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace reconv {

class Extended {
public:
    static constexpr int kBias = 16383;
    static constexpr std::uint16_t kSpecialExponent = 0x7FFF;  // infinities and NaNs
    static constexpr std::uint64_t kLeadingBit = std::uint64_t{1} << 63;

    // Positive zero.
    constexpr Extended() noexcept = default;

    // The value with these fields as they stand (no normalisation): a biased exponent of
    // 0 is a zero, kSpecialExponent an infinity (significand kLeadingBit) or a NaN. A
    // non-zero exponent with the leading bit clear holds no value of the format, and
    // arithmetic on it gives quiet_nan().
    static constexpr Extended from_parts(bool negative, std::uint16_t biased_exponent,
                                         std::uint64_t significand) noexcept {
        Extended x;
        x.negative_ = negative;
        x.biased_exponent_ = biased_exponent;
        x.significand_ = biased_exponent == 0 ? 0 : significand;
        return x;
    }

    // Exact: every 64-bit integer fits the significand.
    static constexpr Extended from_integer(std::uint64_t value) noexcept {
        if (value == 0) return Extended{};
        const int top = 63 - std::countl_zero(value);
        return from_parts(false, static_cast<std::uint16_t>(kBias + top), value << (63 - top));
    }

    static constexpr Extended infinity(bool negative) noexcept {
        return from_parts(negative, kSpecialExponent, kLeadingBit);
    }
    // The x87's default NaN, which its invalid operations produce.
    static constexpr Extended quiet_nan() noexcept {
        return from_parts(true, kSpecialExponent, kLeadingBit | (kLeadingBit >> 1));
    }

    constexpr bool is_negative() const noexcept { return negative_; }
    constexpr std::uint16_t biased_exponent() const noexcept { return biased_exponent_; }
    // For a finite non-zero value: 2^exponent() <= |value| < 2^(exponent() + 1).
    constexpr int exponent() const noexcept { return biased_exponent_ - kBias; }
    constexpr std::uint64_t significand() const noexcept { return significand_; }

    constexpr bool is_zero() const noexcept { return biased_exponent_ == 0; }
    constexpr bool is_infinity() const noexcept {
        return biased_exponent_ == kSpecialExponent && significand_ == kLeadingBit;
    }
    constexpr bool is_nan() const noexcept {
        return biased_exponent_ == kSpecialExponent && significand_ != kLeadingBit;
    }
    constexpr bool is_finite() const noexcept { return biased_exponent_ != kSpecialExponent; }

    // Same sign, exponent and significand: tells negative zero from zero.
    constexpr bool same_bits(Extended other) const noexcept {
        return negative_ == other.negative_ && biased_exponent_ == other.biased_exponent_ &&
               significand_ == other.significand_;
    }

    constexpr Extended operator-() const noexcept {
        Extended x = *this;
        x.negative_ = !x.negative_;
        return x;
    }

    friend Extended operator+(Extended a, Extended b) noexcept;
    friend Extended operator-(Extended a, Extended b) noexcept { return a + -b; }
    friend Extended operator*(Extended a, Extended b) noexcept;
    friend Extended operator/(Extended a, Extended b) noexcept;

    // Numeric comparison: zeros of both signs are equal, a NaN is unordered.
    friend bool operator==(Extended a, Extended b) noexcept;
    friend std::partial_ordering operator<=>(Extended a, Extended b) noexcept;

    // Rounded once to the nearest double, halves to even (for tests and tools).
    double to_double() const noexcept;

private:
    bool negative_ = false;
    std::uint16_t biased_exponent_ = 0;
    std::uint64_t significand_ = 0;
};

}  // namespace reconv
