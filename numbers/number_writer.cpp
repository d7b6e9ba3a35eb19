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

// "00" "01" ... "99": two digits per division.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

int decimal_digit_count(std::uint64_t n) noexcept {
    int count = 0;
    while (count < 20 && n >= kPowersOfTen[count]) ++count;
    return count;
}

std::size_t write_text(const char* text, std::size_t length, char* out) noexcept {
    std::memcpy(out, text, length);
    return length;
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

std::size_t write_fixed(bool negative, std::uint64_t hundredths, char* out) noexcept {
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = end;
    while (hundredths >= 100) {
        first -= 2;
        std::memcpy(first, &kDigitPairs[2 * (hundredths % 100)], 2);
        hundredths /= 100;
    }
    if (hundredths >= 10) {
        first -= 2;
        std::memcpy(first, &kDigitPairs[2 * hundredths], 2);
    } else {
        *--first = static_cast<char>('0' + hundredths);
    }
    while (end - first < 3) *--first = '0';
    return write_fixed(negative, first, static_cast<std::size_t>(end - first), out);
}

// Values that are integers below 10^18 have at most 18 digits, so nothing is rounded.
std::size_t write_integer(bool negative, std::uint64_t n, char* out) noexcept {
    char digits[24];
    char* end = digits + sizeof digits;
    char* first = end;
    *--first = '0';
    *--first = '0';
    do {
        *--first = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return write_fixed(negative, first, static_cast<std::size_t>(end - first), out);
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
    if (exponent < -3) return write_fixed(negative, std::uint64_t{0}, out);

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

}  // namespace

std::size_t write_number(double value, char* out) noexcept {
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
    if (exponent <= -9) return write_fixed(negative, std::uint64_t{0}, out);

    // magnitude = significand * 2^(exponent - 52)
    const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
    if (exponent >= 52) {
        if (exponent <= 59) {
            const std::uint64_t n = significand << (exponent - 52);
            if (n < kPowersOfTen[18]) return write_integer(negative, n, out);
        }
        return write_from_digits(negative, value < 0 ? -value : value, out);
    }

    // The fast path in exact integer steps for magnitudes below 10^14, where the 18th
    // significant digit lies behind the thousandths. With s = 52 - exponent, the magnitude
    // in thousandths is scaled / 2^s: whole part `thousandths`, remainder `rest`.
    const int shift = 52 - exponent;                  // 1 to 60
    const std::uint64_t scaled = significand * 1000;  // below 2^63
    const std::uint64_t thousandths = scaled >> shift;
    if (thousandths < kPowersOfTen[17]) {
        const std::uint64_t unit = std::uint64_t{1} << shift;
        const std::uint64_t rest = scaled & (unit - 1);
        // The 18-digit rounding works in steps of 10^(E-17), E being the power of the
        // magnitude's first digit: R = 10^(18 - digits of `thousandths`) steps per
        // thousandth. It lifts the magnitude onto the next thousandth when the gap to it,
        // (unit - rest) / unit thousandths, is at most half a step, 1 / (2R); an exact
        // half goes to that thousandth, whose 18th digit is the even 0.
        const int steps_power = kSignificantDigits - decimal_digit_count(thousandths);
        const Uint128 scaled_gap = multiply_full(unit - rest, 2 * kPowersOfTen[steps_power]);
        const std::uint64_t rounded = thousandths + (rest != 0 && scaled_gap <= unit ? 1 : 0);
        // The thousandths digit alone decides the hundredths.
        return write_fixed(negative, (rounded + 5) / 10, out);
    }
    return write_from_digits(negative, value < 0 ? -value : value, out);
}

std::string number_text(double value) {
    char text[kNumberTextMax];
    return std::string(text, write_number(value, text));
}

}  // namespace reconv
