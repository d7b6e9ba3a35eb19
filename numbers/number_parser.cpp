#include "numbers/number_parser.hpp"

#include <cstdint>

#include "numbers/decimal_quotient.hpp"
#include "numbers/power_of_ten.hpp"

namespace reconv {

namespace {

constexpr std::int64_t kExponentLimit = 4999;  // exclusive, on both sides
constexpr std::size_t kExactDigits = 19;       // every integer of 19 digits fits 64 bits

bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

int hex_digit_value(char c) noexcept {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What the syntax leaves for the value: the digits before and after the decimal point,
// and the power of ten that scales their integer.
struct Piece {
    bool negative = false;
    std::string_view integer_digits;
    std::string_view fraction_digits;
    std::uint64_t low_digits = 0;  // the digits as an integer, exact when at most 19
    std::int64_t power = 0;        // exponent - number of decimals
};

// 0 when the piece is a number, else 1 + the characters accepted before the failure.
unsigned read_syntax(std::string_view text, Piece& piece) noexcept {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    const auto fail = [&](const char* at) { return static_cast<unsigned>(at - begin) + 1; };

    while (p != end && *p == ' ') ++p;
    if (p == end) return fail(p);
    if (*p == '+' || *p == '-') {
        piece.negative = *p == '-';
        ++p;
    }

    const char* const mantissa = p;
    std::uint64_t n = 0;  // wraps beyond 19 digits, when only the slow path is taken
    for (; p != end && is_digit(*p); ++p) n = n * 10 + static_cast<unsigned>(*p - '0');
    piece.integer_digits = {mantissa, static_cast<std::size_t>(p - mantissa)};
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        for (; p != end && is_digit(*p); ++p) n = n * 10 + static_cast<unsigned>(*p - '0');
        piece.fraction_digits = {fraction, static_cast<std::size_t>(p - fraction)};
    }
    if (p == mantissa) return fail(p);
    piece.low_digits = n;

    std::int64_t exponent = 0;
    if (p != end && (*p == 'E' || *p == 'e')) {
        ++p;
        bool exponent_negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        const bool hexadecimal = p != end && *p == '$';
        if (hexadecimal) ++p;
        const char* const exponent_start = p;
        std::uint64_t magnitude = 0;
        if (hexadecimal) {
            for (int d; p != end && (d = hex_digit_value(*p)) >= 0; ++p) {
                magnitude = magnitude * 16 + static_cast<std::uint64_t>(d);
                if (magnitude > 0xFFFFFFFFu) return fail(p);  // no longer fits 32 bits
            }
        } else {
            // Saturates well beyond the limit: the range check below rejects it anyway.
            for (; p != end && is_digit(*p); ++p) {
                if (magnitude < 1000000) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
            }
        }
        if (p == exponent_start) return fail(p);
        exponent = hexadecimal ? std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))}
                               : static_cast<std::int64_t>(magnitude);
        if (exponent_negative) exponent = -exponent;
        if (exponent <= -kExponentLimit || exponent >= kExponentLimit) return fail(p);
    }
    if (p != end) return fail(p);
    piece.power = exponent - static_cast<std::int64_t>(piece.fraction_digits.size());
    return 0;
}

// previous x 10 + digit, in extended precision. Below 2^64 every such step is exact,
// so the first nineteen digits are gathered in an integer with the same result.
class DigitAccumulator {
public:
    void add(std::string_view digits) noexcept {
        for (const char c : digits) add(c - '0');
    }
    void add(int digit) noexcept {
        if (exact_digits_ < kExactDigits) {
            exact_ = exact_ * 10 + static_cast<std::uint64_t>(digit);
            ++exact_digits_;
            return;
        }
        if (exact_digits_ == kExactDigits) {
            wide_ = Extended::from_integer(exact_);
            ++exact_digits_;
        }
        wide_ = wide_ * kTen + kDigits[digit];
    }
    Extended value() const noexcept { return exact_digits_ <= kExactDigits ? Extended::from_integer(exact_) : wide_; }

private:
    static constexpr Extended kTen = Extended::from_integer(10);
    static constexpr Extended kDigits[10] = {
        Extended::from_integer(0), Extended::from_integer(1), Extended::from_integer(2), Extended::from_integer(3),
        Extended::from_integer(4), Extended::from_integer(5), Extended::from_integer(6), Extended::from_integer(7),
        Extended::from_integer(8), Extended::from_integer(9)};
    std::uint64_t exact_ = 0;
    std::size_t exact_digits_ = 0;
    Extended wide_;
};

ParseResult general_value(const Piece& piece, unsigned accepted) noexcept {
    DigitAccumulator digits;
    digits.add(piece.integer_digits);
    digits.add(piece.fraction_digits);
    // Only a piece of thousands of digits could reach beyond the scaling's reach, and
    // its value is then zero or infinite either way.
    const std::int64_t power = piece.power < -kMaxPowerOfTen ? -kMaxPowerOfTen : piece.power;
    Extended value = scale_by_power_of_ten(digits.value(), static_cast<int>(power));
    if (!value.is_finite()) return {Extended{}, accepted + 1};
    if (piece.negative) value = -value;
    return {value, 0};
}

// The common piece: an exact integer of at most 19 digits divided once by 10^d, d <= 9.
bool takes_fast_path(const Piece& piece) noexcept {
    return piece.integer_digits.size() + piece.fraction_digits.size() <= kExactDigits && piece.power <= 0 &&
           piece.power >= -kMaxQuotientDecimals;
}

}  // namespace

ParseResult parse_number(std::string_view text) noexcept {
    Piece piece;
    if (const unsigned status = read_syntax(text, piece)) return {Extended{}, status};
    if (takes_fast_path(piece)) {
        return {decimal_quotient(piece.low_digits, static_cast<int>(-piece.power), piece.negative), 0};
    }
    return general_value(piece, static_cast<unsigned>(text.size()));
}

std::size_t plain_number_length(std::string_view text) noexcept {
    // Told by counting the digits, without gathering their integer.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p != end && *p == ' ') ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const mantissa = p;
    while (p != end && is_digit(*p)) ++p;
    const std::size_t integer_digits = static_cast<std::size_t>(p - mantissa);
    std::size_t decimals = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        while (p != end && is_digit(*p)) ++p;
        decimals = static_cast<std::size_t>(p - fraction);
    }
    const bool exponent = p != end && (*p == 'E' || *p == 'e');
    if (p == mantissa || exponent || integer_digits + decimals > kExactDigits ||
        decimals > static_cast<std::size_t>(kMaxQuotientDecimals))
        return 0;
    return static_cast<std::size_t>(p - begin);
}

bool reads_by_fast_path(std::string_view text) noexcept {
    if (const std::size_t length = plain_number_length(text); length != 0 && length == text.size()) return true;
    // Anything else (an exponent among it) as parse_number reads it.
    Piece piece;
    return read_syntax(text, piece) == 0 && takes_fast_path(piece);
}

ParseResult parse_number_general(std::string_view text) noexcept {
    Piece piece;
    if (const unsigned status = read_syntax(text, piece)) return {Extended{}, status};
    return general_value(piece, static_cast<unsigned>(text.size()));
}

}  // namespace reconv
