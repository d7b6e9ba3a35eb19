// The 128-bit unsigned integer of the exact steps inside the numbers room: the
// compiler's own where it has one, else a pair of 64-bit halves with the same operators.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace reconv {

// Two 64-bit halves with the operators the numbers room uses, each modulo 2^128 like
// the built-in type. It stands in when the compiler has no 128-bit integer (or when
// RECONV_NO_INT128 asks for it), and a test checks it against the built-in type.
class PortableUint128 {
public:
    constexpr PortableUint128() noexcept = default;
    constexpr PortableUint128(std::uint64_t value) noexcept : low_(value) {}  // NOLINT: as the built-in type
    constexpr PortableUint128(std::uint64_t high, std::uint64_t low) noexcept : high_(high), low_(low) {}

    constexpr std::uint64_t high() const noexcept { return high_; }
    constexpr std::uint64_t low() const noexcept { return low_; }
    explicit constexpr operator std::uint64_t() const noexcept { return low_; }

    friend constexpr PortableUint128 operator+(PortableUint128 a, PortableUint128 b) noexcept {
        const std::uint64_t low = a.low_ + b.low_;
        return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
    }
    friend constexpr PortableUint128 operator-(PortableUint128 a, PortableUint128 b) noexcept {
        return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
    }
    // The product of the low halves in full, the cross products' low halves above it.
    friend constexpr PortableUint128 operator*(PortableUint128 a, PortableUint128 b) noexcept {
        const PortableUint128 low = multiply(a.low_, b.low_);
        return {low.high_ + a.high_ * b.low_ + a.low_ * b.high_, low.low_};
    }
    // Long division by a 64-bit divisor, one bit of the low half at a time.
    friend constexpr PortableUint128 operator/(PortableUint128 a, std::uint64_t divisor) noexcept {
        const std::uint64_t high = a.high_ / divisor;
        std::uint64_t rest = a.high_ % divisor;
        std::uint64_t low = 0;
        for (int bit = 63; bit >= 0; --bit) {
            const bool overflow = (rest >> 63) != 0;
            rest = (rest << 1) | ((a.low_ >> bit) & 1);
            if (overflow || rest >= divisor) {
                rest -= divisor;
                low |= std::uint64_t{1} << bit;
            }
        }
        return {high, low};
    }
    // Shifts by 0 to 127 bits.
    friend constexpr PortableUint128 operator<<(PortableUint128 a, int bits) noexcept {
        if (bits == 0) return a;
        if (bits >= 64) return {a.low_ << (bits - 64), 0};
        return {(a.high_ << bits) | (a.low_ >> (64 - bits)), a.low_ << bits};
    }
    friend constexpr PortableUint128 operator>>(PortableUint128 a, int bits) noexcept {
        if (bits == 0) return a;
        if (bits >= 64) return {0, a.high_ >> (bits - 64)};
        return {a.high_ >> bits, (a.low_ >> bits) | (a.high_ << (64 - bits))};
    }
    friend constexpr PortableUint128 operator&(PortableUint128 a, PortableUint128 b) noexcept {
        return {a.high_ & b.high_, a.low_ & b.low_};
    }
    friend constexpr PortableUint128 operator|(PortableUint128 a, PortableUint128 b) noexcept {
        return {a.high_ | b.high_, a.low_ | b.low_};
    }
    constexpr PortableUint128& operator++() noexcept { return *this = *this + 1; }
    constexpr PortableUint128& operator>>=(int bits) noexcept { return *this = *this >> bits; }
    constexpr PortableUint128& operator<<=(int bits) noexcept { return *this = *this << bits; }
    constexpr PortableUint128& operator|=(PortableUint128 other) noexcept { return *this = *this | other; }

    // The high half first: the order of the halves is the order of the numbers.
    friend constexpr bool operator==(const PortableUint128&, const PortableUint128&) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(const PortableUint128&,
                                                      const PortableUint128&) noexcept = default;

    // a x b in full, from four 32-by-32-bit products.
    static constexpr PortableUint128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
        constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
        const std::uint64_t low_low = (a & kLow32) * (b & kLow32);
        const std::uint64_t high_low = (a >> 32) * (b & kLow32);
        const std::uint64_t low_high = (a & kLow32) * (b >> 32);
        const std::uint64_t high_high = (a >> 32) * (b >> 32);
        const std::uint64_t middle = (low_low >> 32) + (high_low & kLow32) + (low_high & kLow32);
        return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32), (middle << 32) | (low_low & kLow32)};
    }

private:
    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

// The index of the highest set bit of a non-zero value.
constexpr int top_bit_of_halves(std::uint64_t high, std::uint64_t low) noexcept {
    if (high != 0) return 127 - std::countl_zero(high);
    return 63 - std::countl_zero(low);
}

constexpr std::uint64_t high_half(PortableUint128 value) noexcept { return value.high(); }
constexpr std::uint64_t low_half(PortableUint128 value) noexcept { return value.low(); }
constexpr int top_bit(PortableUint128 value) noexcept { return top_bit_of_halves(value.high(), value.low()); }

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 BuiltinUint128;
constexpr std::uint64_t high_half(BuiltinUint128 value) noexcept { return static_cast<std::uint64_t>(value >> 64); }
constexpr std::uint64_t low_half(BuiltinUint128 value) noexcept { return static_cast<std::uint64_t>(value); }
constexpr int top_bit(BuiltinUint128 value) noexcept { return top_bit_of_halves(high_half(value), low_half(value)); }
#endif

#if defined(__SIZEOF_INT128__) && !defined(RECONV_NO_INT128)
using Uint128 = BuiltinUint128;
#else
using Uint128 = PortableUint128;
#endif

// a x b in full.
constexpr Uint128 multiply_full(std::uint64_t a, std::uint64_t b) noexcept { return Uint128{a} * b; }

}  // namespace reconv
