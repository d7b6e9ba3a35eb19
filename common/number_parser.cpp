/*
 * Turns a piece of text into an extended-precision number in one pass from left to right.
 * parse_number moves one index over blanks, sign, digits and exponent in turn; it stops at the
 * first character a stage cannot take, so fail_at can derive the status from it at any point. The
 * digits go into a DigitAccumulator without regard to the full stop, and the count of decimals is
 * merged with the exponent, so that one scaling at the end places the point.
 */
#include "common/number_parser.hpp"

#include <cstdint>

#include "common/power_of_ten.hpp"

namespace reconv {

namespace {

constexpr std::int64_t kExponentLimit = 4999;  // exclusive, on both sides

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) noexcept {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

ParseResult fail_at(std::size_t accepted) noexcept {
    return {Extended{}, static_cast<unsigned>(accepted + 1)};
}

// previous x 10 + digit, in extended precision. Below 2^64 every such step is exact,
// so the first nineteen digits are gathered in an integer with the same result.
class DigitAccumulator {
public:
    void add(int digit) noexcept {
        // Nineteen digits reach at most 10^19 - 1, below 2^64; a twentieth could go past it.
        // Leading zeros count towards the nineteen too.
        if (exact_digits_ < 19) {
            exact_ = exact_ * 10 + static_cast<std::uint64_t>(digit);
            ++exact_digits_;
            return;
        }
        // Entered once, at the twentieth digit: the count then stays at 20, which also tells
        // value() that the result is in wide_.
        if (exact_digits_ == 19) {
            wide_ = Extended::from_integer(exact_);
            ++exact_digits_;
        }
        wide_ = wide_ * kTen + kDigits[digit];
    }
    Extended value() const noexcept {
        return exact_digits_ <= 19 ? Extended::from_integer(exact_) : wide_;
    }

private:
    static constexpr Extended kTen = Extended::from_integer(10);
    static constexpr Extended kDigits[10] = {
        Extended::from_integer(0), Extended::from_integer(1), Extended::from_integer(2),
        Extended::from_integer(3), Extended::from_integer(4), Extended::from_integer(5),
        Extended::from_integer(6), Extended::from_integer(7), Extended::from_integer(8),
        Extended::from_integer(9)};
    std::uint64_t exact_ = 0;
    int exact_digits_ = 0;
    Extended wide_;
};

}  // namespace

ParseResult parse_number(std::string_view piece) noexcept {
    const std::size_t size = piece.size();
    std::size_t i = 0;
    while (i < size && piece[i] == ' ') ++i;
    if (i == size) return fail_at(i);

    bool negative = false;
    if (piece[i] == '+' || piece[i] == '-') {
        negative = piece[i] == '-';
        ++i;
    }

    const std::size_t mantissa_start = i;
    DigitAccumulator digits;
    std::int64_t decimals = 0;
    for (; i < size && is_digit(piece[i]); ++i) digits.add(piece[i] - '0');
    if (i < size && piece[i] == '.') {
        for (++i; i < size && is_digit(piece[i]); ++i) {
            digits.add(piece[i] - '0');
            ++decimals;
        }
    }
    // A lone "." has moved i, so it passes here and reads as zero.
    if (i == mantissa_start) return fail_at(i);

    std::int64_t exponent = 0;
    if (i < size && (piece[i] == 'E' || piece[i] == 'e')) {
        ++i;
        bool exponent_negative = false;
        if (i < size && (piece[i] == '+' || piece[i] == '-')) {
            exponent_negative = piece[i] == '-';
            ++i;
        }
        const bool hexadecimal = i < size && piece[i] == '$';
        if (hexadecimal) ++i;
        const std::size_t exponent_start = i;
        std::uint64_t magnitude = 0;
        if (hexadecimal) {
            for (int d; i < size && (d = hex_digit_value(piece[i])) >= 0; ++i) {
                magnitude = magnitude * 16 + static_cast<std::uint64_t>(d);
                if (magnitude > 0xFFFFFFFFu) return fail_at(i);  // no longer fits 32 bits
            }
        } else {
            // Saturates well beyond the limit: the range check below rejects it anyway.
            for (; i < size && is_digit(piece[i]); ++i) {
                if (magnitude < 1000000) magnitude = magnitude * 10 + static_cast<std::uint64_t>(piece[i] - '0');
            }
        }
        if (i == exponent_start) return fail_at(i);
        // The 32-bit pattern is read as signed: 1E$FFFFFFFF has exponent -1, and 1E-$FFFFFFFF has
        // +1. Widening to 64 bits keeps the negation of -2^31 from overflowing.
        exponent = hexadecimal ? std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))}
                               : static_cast<std::int64_t>(magnitude);
        if (exponent_negative) exponent = -exponent;
        if (exponent <= -kExponentLimit || exponent >= kExponentLimit) return fail_at(i);
    }
    // A blank behind the number is refused too: "12 " gives status 3.
    if (i != size) return fail_at(i);

    // Only a piece of thousands of digits could reach beyond the scaling's reach, and
    // its value is then zero or infinite either way.
    std::int64_t power = exponent - decimals;
    if (power < -kMaxPowerOfTen) power = -kMaxPowerOfTen;
    // For 12.5E3 the digits are 125 and power is 3 - 1 = 2, giving 125 x 10^2 = 12500.
    Extended value = scale_by_power_of_ten(digits.value(), static_cast<int>(power));
    // Here i equals size, so an overflow has the status size + 1.
    if (!value.is_finite()) return fail_at(i);
    if (negative) value = -value;
    return {value, 0};
}

}  // namespace reconv
