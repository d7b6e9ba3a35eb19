// Exact arithmetic for the tests: an unbounded unsigned integer and, built on it, the
// exact decimal value of a double and the single rounding of a decimal text to a binary
// format. Slow and plain on purpose: it is the second opinion, not the product.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reconv::test {

class BigUint {
public:
    BigUint() = default;
    BigUint(std::uint64_t value);  // NOLINT: implicit, so that small constants mix in freely

    static BigUint from_decimal(std::string_view digits);  // digits only; throws otherwise
    static BigUint power(std::uint32_t base, unsigned exponent);

    bool is_zero() const noexcept { return limbs_.empty(); }
    std::size_t bit_length() const noexcept;
    bool bit(std::size_t index) const noexcept;
    std::uint64_t low_u64() const noexcept;  // the low 64 bits

    BigUint& operator+=(const BigUint& other);
    BigUint& operator-=(const BigUint& other);  // requires *this >= other
    BigUint& operator*=(std::uint32_t factor);
    BigUint& operator*=(const BigUint& other);
    BigUint& operator<<=(std::size_t bits);
    BigUint& operator>>=(std::size_t bits);

    // Divides in place and returns the remainder; divisor must not be 0.
    std::uint32_t divmod_small(std::uint32_t divisor);
    // quotient = dividend / divisor, remainder = dividend % divisor; divisor must not be 0.
    static void divmod(const BigUint& dividend, const BigUint& divisor, BigUint& quotient, BigUint& remainder);

    std::string to_decimal() const;  // "0" for zero

    friend BigUint operator+(BigUint a, const BigUint& b) { return a += b; }
    friend BigUint operator-(BigUint a, const BigUint& b) { return a -= b; }
    friend BigUint operator*(BigUint a, const BigUint& b) { return a *= b; }
    friend BigUint operator<<(BigUint a, std::size_t bits) { return a <<= bits; }
    friend BigUint operator>>(BigUint a, std::size_t bits) { return a >>= bits; }
    friend std::strong_ordering operator<=>(const BigUint& a, const BigUint& b) noexcept;
    friend bool operator==(const BigUint& a, const BigUint& b) noexcept = default;

private:
    void trim() noexcept;
    std::vector<std::uint32_t> limbs_;  // least significant first, no zero limb on top
};

// The exact value of a finite double: 0.digits * 10^point, with the sign apart.
// `digits` has no leading and no trailing zeros and is empty for zero (point is then 0),
// so point - 1 is the power of ten of the first digit.
struct ExactDecimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};

ExactDecimal exact_decimal(double value);  // value must be finite

// Plain decimal text without exponent: "-0.0125", "1000", "0". Every digit is shown.
std::string plain_text(const ExactDecimal& decimal);

// The exact decimal text of (-1)^negative * significand * 2^exponent.
std::string exact_binary_text(bool negative, const BigUint& significand, int exponent);

enum class RoundMode { half_even, half_away };

// A value in a binary format: (-1)^negative * significand * 2^exponent, where the
// significand has exactly the format's number of bits (its top bit set), or is 0 with
// exponent 0 for zero. The exponent is unbounded: range limits are the caller's.
struct Rounded {
    bool negative = false;
    BigUint significand;
    int exponent = 0;
    friend bool operator==(const Rounded&, const Rounded&) = default;
};

// The exact value of `decimal_text` rounded once to `bits` significant bits.
// Text: optional leading blanks, an optional sign, digits with an optional decimal point
// (at least one digit), an optional exponent E or e, optional sign, digits.
// Throws std::invalid_argument for anything else.
// For a Real6 (40-bit significand) the expected encoding of a text is
//   r = round_decimal_to_binary(text, 40, RoundMode::half_away);
//   byte 0 = r.exponent + 39 + 129, fraction = r.significand - 2^39, sign = r.negative
// (zero, or an exponent byte outside 1..255, being the encoder's own cases).
Rounded round_decimal_to_binary(std::string_view decimal_text, int bits, RoundMode mode);

}  // namespace reconv::test
