#include "numbers/number_writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "numbers/power_of_ten.hpp"
#include "numbers/uint128.hpp"

namespace reconv {
namespace {

// From this decimal power of its first digit on, a value takes the exponent form.
constexpr int kExponentFormFrom = 36;
constexpr int kSignificantDigits = 18;

// The decimal digits of `n`, none for 0: its binary length times 1233 / 4096, just below
// log10(2), gives them or one less, which n reaching the next power of ten tells.
int decimal_digit_count(std::uint64_t n) noexcept {
    const int estimate = (std::bit_width(n) * 1233) >> 12;  // at most 19
    return estimate + (n >= kPowersOfTen[estimate] ? 1 : 0);
}

std::size_t write_text(const char* text, std::size_t length, char* out) noexcept {
    std::memcpy(out, text, length);
    return length;
}

// The four digit characters of each number below 10^4, leading zeros included, the first
// in the lowest byte: a piece of eight digits is two lookups.
constexpr std::array<std::uint32_t, 10000> kFourDigits = [] {
    std::array<std::uint32_t, 10000> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        table[n] = ('0' + n / 1000) | ('0' + n / 100 % 10) << 8 | ('0' + n / 10 % 10) << 16 | ('0' + n % 10) << 24;
    }
    return table;
}();

// The eight digit characters of n < 10^8, leading zeros included, the first in the lowest byte.
std::uint64_t eight_digits(std::uint32_t n) noexcept {
    return kFourDigits[n / 10000] | std::uint64_t{kFourDigits[n % 10000]} << 32;
}

constexpr std::uint64_t kZeroDigits = 0x3030'3030'3030'3030;  // '0' in every byte
constexpr std::uint64_t kEightDigits = 100'000'000;

// Stores the eight bytes of `bytes` lowest first, whatever the host's byte order.
void store_lowest_first(char* out, std::uint64_t bytes) noexcept {
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(out, &bytes, sizeof bytes);
}

// Each of the two below stores eight bytes, of which those behind the digits are
// overwritten or left as scratch in the caller's room.

// The digits of n < 10^8 without leading zeros, a single 0 for none; returns behind them.
char* write_leading_digits(std::uint32_t n, char* out) noexcept {
    const std::uint64_t chars = eight_digits(n);
    // The leading zeros are the lowest bytes that are '0'; the last digit always stays.
    const int zeros = std::countr_zero((chars - kZeroDigits) | std::uint64_t{1} << 56) / 8;
    store_lowest_first(out, chars >> (8 * zeros));
    return out + 8 - zeros;
}

// All eight digits of n < 10^8; returns behind them.
char* write_eight_digits(std::uint32_t n, char* out) noexcept {
    store_lowest_first(out, eight_digits(n));
    return out + 8;
}

// The digits of `n` without leading zeros, a single 0 for none, in pieces of eight
// digits; returns behind them. Needs room for 8 bytes past the last digit's place.
char* write_digits(std::uint64_t n, char* out) noexcept {
    constexpr std::uint64_t kEight = kEightDigits;
    if (n < kEight) return write_leading_digits(static_cast<std::uint32_t>(n), out);
    const std::uint64_t upper = n / kEight;
    if (upper < kEight) {
        out = write_leading_digits(static_cast<std::uint32_t>(upper), out);
    } else {
        out = write_leading_digits(static_cast<std::uint32_t>(upper / kEight), out);
        out = write_eight_digits(static_cast<std::uint32_t>(upper % kEight), out);
    }
    return write_eight_digits(static_cast<std::uint32_t>(n % kEight), out);
}

// `digits` is the magnitude in hundredths, at least three digits, leading zeros only
// where the integer part is 0.
std::size_t write_fixed(bool negative, const char* digits, std::size_t count, char* out) noexcept {
    char* p = out;
    if (negative) *p++ = '-';
    std::memcpy(p, digits, count - 2);
    p += count - 2;
    *p++ = '.';
    *p++ = digits[count - 2];
    *p++ = digits[count - 1];
    return static_cast<std::size_t>(p - out);
}

// The fixed form of a magnitude of `hundredths` hundredths.
std::size_t write_fixed(bool negative, std::uint64_t hundredths, char* out) noexcept {
    char* p = out;
    *p = '-';
    p += negative ? 1 : 0;
    if (hundredths >= kEightDigits) {
        // All the digits, then the last two moved on by one for the point.
        p = write_digits(hundredths, p);
        p[0] = p[-1];
        p[-1] = p[-2];
        p[-2] = '.';
        return static_cast<std::size_t>(p + 1 - out);
    }
    // Below a million all of it in one piece of eight digits: the integer part's six
    // without their leading zeros (a single 0 for none), the point, the two decimals.
    const std::uint64_t chars = eight_digits(static_cast<std::uint32_t>(hundredths));
    const int zeros = std::countr_zero((chars - kZeroDigits) | std::uint64_t{1} << 40) / 8;
    store_lowest_first(p, chars >> (8 * zeros));
    p += 6 - zeros;
    p[0] = '.';
    p[1] = static_cast<char>(chars >> 48);
    p[2] = static_cast<char>(chars >> 56);
    return static_cast<std::size_t>(p + 3 - out);
}

// "0.00" or "-0.00": every magnitude below half a hundredth.
std::size_t write_zero(bool negative, char* out) noexcept {
    return negative ? write_text("-0.00", 5, out) : write_text("0.00", 4, out);
}

// Values that are integers below 10^18 have at most 18 digits, so nothing is rounded.
std::size_t write_integer(bool negative, std::uint64_t n, char* out) noexcept {
    char* p = out;
    *p = '-';
    p += negative ? 1 : 0;
    p = write_digits(n, p);
    std::memcpy(p, ".00", 3);
    return static_cast<std::size_t>(p + 3 - out);
}

// The slow path, good for every finite non-zero magnitude: the exact value rounded to
// 18 significant digits (halves to even), then the exponent form or the thousandths rule.
std::size_t write_from_digits(bool negative, double magnitude, char* out) noexcept {
    // "d.ddddddddddddddddde+XXX": the first digit, the decimal point, 17 digits, the power.
    char scientific[32];
    const auto converted = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                         std::chars_format::scientific, kSignificantDigits - 1);
    char digits[kSignificantDigits];
    digits[0] = scientific[0];
    std::memcpy(digits + 1, scientific + 2, kSignificantDigits - 1);
    const char* power = scientific + kSignificantDigits + 2;  // behind the 'e'
    const bool power_negative = *power++ == '-';
    int exponent = 0;
    for (; power < converted.ptr; ++power) exponent = exponent * 10 + (*power - '0');
    if (power_negative) exponent = -exponent;

    if (exponent >= kExponentFormFrom) {
        char* p = out;
        *p++ = negative ? '-' : ' ';
        *p++ = digits[0];
        *p++ = '.';
        std::memcpy(p, digits + 1, kSignificantDigits - 1);
        p += kSignificantDigits - 1;
        *p++ = 'E';
        *p++ = '+';
        *p++ = static_cast<char>('0' + exponent / 1000);
        *p++ = static_cast<char>('0' + exponent / 100 % 10);
        *p++ = static_cast<char>('0' + exponent / 10 % 10);
        *p++ = static_cast<char>('0' + exponent % 10);
        return static_cast<std::size_t>(p - out);
    }
    // Below a thousandth the thousandths digit is 0: nothing is raised.
    if (exponent < -3) return write_zero(negative, out);

    // The magnitude in hundredths, digit by digit from the integer part's first digit;
    // digit i of `digits` stands for the power exponent - i, digits beyond it are zeros.
    // hundredths[0] takes the carry of a raise that adds an integer digit.
    const int integer_digits = exponent >= 0 ? exponent + 1 : 1;
    const int count = integer_digits + 2;
    char hundredths[kNumberTextMax];
    hundredths[0] = '0';
    for (int j = 0; j < count; ++j) {
        const int i = exponent - (integer_digits - 1 - j);
        hundredths[1 + j] = (i >= 0 && i < kSignificantDigits) ? digits[i] : '0';
    }
    const int thousandths = exponent + 3;
    if (thousandths < kSignificantDigits && digits[thousandths] >= '5') {
        int j = count;
        while (hundredths[j] == '9') hundredths[j--] = '0';
        ++hundredths[j];
    }
    const int first = hundredths[0] == '0' ? 1 : 0;
    return write_fixed(negative, hundredths + first, static_cast<std::size_t>(count + 1 - first), out);
}

// Every value the fast path leaves: not a finite number, below 2^-8, or from 10^14 on.
// Kept out of line, so that the fast path needs no stack frame of its own.
[[gnu::noinline]] std::size_t write_rest(double value, char* out) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);

    if (biased_exponent == 0x7FF) {
        if (fraction != 0) return write_text("NAN", 3, out);
        return negative ? write_text("-INF", 4, out) : write_text("INF", 3, out);
    }
    // Below 2^-8 = 0.00390625 a magnitude stays under half a hundredth even after the
    // 18-digit rounding. This covers zero and the subnormals.
    const int exponent = biased_exponent - 1023;
    if (exponent <= -9) return write_zero(negative, out);

    // magnitude = significand * 2^(exponent - 52)
    const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
    if (exponent >= 52 && exponent <= 59) {
        const std::uint64_t n = significand << (exponent - 52);
        if (n < kPowersOfTen[18]) return write_integer(negative, n, out);
    }
    return write_from_digits(negative, value < 0 ? -value : value, out);
}

}  // namespace

std::size_t write_number(double value, char* out) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // The fast path in exact integer steps for magnitudes from 2^-8 to below 10^14, where
    // the 18th significant digit lies behind the thousandths. With s = 52 - exponent the
    // magnitude is significand / 2^s. Raising the hundredths by a thousandths digit of 5
    // or more is rounding the magnitude in hundredths half up: the hundredths are the
    // whole part of m x 100 + 1/2, `halved_up` / 2^s.
    if (exponent >= -8 && exponent < 52) {
        const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
        const int shift = 52 - exponent;  // 1 to 60
        const std::uint64_t unit = std::uint64_t{1} << shift;
        const std::uint64_t halved_up = significand * 100 + unit / 2;  // below 2^61
        std::uint64_t hundredths = halved_up >> shift;
        if (hundredths < kPowersOfTen[16]) {
            // The 18-digit rounding lifts a magnitude just below k + 1/2 hundredths onto
            // it, which raises it to k + 1. It works in steps of 10^(E-17), E being the
            // power of the magnitude's first digit: 1 / (10R) hundredths with R = 10^(17 -
            // digits of k). It lifts where the gap below k + 1, gap / 2^s, is at most half
            // a step, 1 / (20R); an exact half goes to k + 1/2, whose 18th digit is the
            // even 0. R is 10 at least, so only a gap below 1/128 is worth that look.
            const std::uint64_t gap = unit - (halved_up & (unit - 1));
            if (gap < unit >> 7) {
                const int steps_power = kSignificantDigits - 1 - decimal_digit_count(hundredths);
                hundredths += multiply_full(gap, 20 * kPowersOfTen[steps_power]) <= unit ? 1 : 0;
            }
            return write_fixed((bits >> 63) != 0, hundredths, out);
        }
    }
    return write_rest(value, out);
}

std::string number_text(double value) {
    char text[kNumberTextMax];
    return std::string(text, write_number(value, text));
}

}  // namespace reconv
