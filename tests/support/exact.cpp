/*
 * Exact conversion between binary and decimal numbers, done in integers of unlimited size so that
 * no floating-point rounding enters the results. BigUint keeps its value in 32-bit limbs, least
 * significant first, with no zero limb on top; zero is the empty vector, and comparison and
 * bit_length depend on this. One direction turns a significand and a power of two into its full
 * decimal digits and then into plain text. The other reads a decimal text as a fraction of two
 * integers, divides them and rounds the quotient to a given number of bits. Bad arguments throw
 * std::invalid_argument.
 */
#include "support/exact.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace reconv::test {

// Zero skips the loop and stays an empty vector, the one form in which zero is kept.
BigUint::BigUint(std::uint64_t value) {
    while (value != 0) {
        limbs_.push_back(static_cast<std::uint32_t>(value));
        value >>= 32;
    }
}

// Takes one digit at a time: "25" goes 0, 2, 2 * 10 + 5. Leading zeros add no limbs; an empty text
// is refused, not read as zero.
BigUint BigUint::from_decimal(std::string_view digits) {
    if (digits.empty()) throw std::invalid_argument("no digits");
    BigUint result;
    for (const char c : digits) {
        if (c < '0' || c > '9') throw std::invalid_argument("not a digit");
        result *= 10;
        result += static_cast<std::uint64_t>(c - '0');
    }
    return result;
}

// Squares and multiplies along the exponent's bits: for 10^5 (binary 101) the result takes in 10^1
// and 10^4. The squaring after the last bit is skipped, as it would be the largest and go unused.
BigUint BigUint::power(std::uint32_t base, unsigned exponent) {
    BigUint result = 1;
    BigUint square = base;
    for (; exponent != 0; exponent >>= 1) {
        if ((exponent & 1) != 0) result *= square;
        if (exponent > 1) square *= square;
    }
    return result;
}

// Restores the rule that the top limb is not zero. Operations that can shrink the value must end
// with it.
void BigUint::trim() noexcept {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

std::size_t BigUint::bit_length() const noexcept {
    if (limbs_.empty()) return 0;
    // Needs a nonzero top limb: 2^32 has limbs 0 and 1, giving 32 + 1 = 33 bits.
    return 32 * (limbs_.size() - 1) + static_cast<std::size_t>(std::bit_width(limbs_.back()));
}

// Bits above the top limb read as zero, so an index may lie past the end.
bool BigUint::bit(std::size_t index) const noexcept {
    const std::size_t limb = index / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1) != 0;
}

// Returns the value modulo 2^64; higher limbs are ignored.
std::uint64_t BigUint::low_u64() const noexcept {
    std::uint64_t result = 0;
    if (limbs_.size() > 1) result = static_cast<std::uint64_t>(limbs_[1]) << 32;
    if (!limbs_.empty()) result |= limbs_[0];
    return result;
}

BigUint& BigUint::operator+=(const BigUint& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        carry += limbs_[i];
        if (i < other.limbs_.size()) carry += other.limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
        // Past the other number's limbs only a carry can change anything, so without one the rest
        // stands.
        if (carry == 0 && i >= other.limbs_.size()) break;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    return *this;
}

BigUint& BigUint::operator-=(const BigUint& other) {
    // Checked before any limb changes, so a refused subtraction leaves the number as it was.
    if (*this < other) throw std::invalid_argument("BigUint subtraction below zero");
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        std::int64_t difference = static_cast<std::int64_t>(limbs_[i]) - borrow;
        if (i < other.limbs_.size()) difference -= other.limbs_[i];
        borrow = difference < 0 ? 1 : 0;
        // A negative difference borrows 2^32 from the next limb: 0 - 1 becomes 0xFFFFFFFF with
        // borrow 1. Subtracting 1 from 2^32 thus leaves a zero top limb for trim to remove.
        limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
        if (borrow == 0 && i >= other.limbs_.size()) break;
    }
    trim();
    return *this;
}

BigUint& BigUint::operator*=(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
        carry += static_cast<std::uint64_t>(limb) * factor;
        limb = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    // Needed for a factor of 0, which leaves nothing but zero limbs.
    trim();
    return *this;
}

BigUint& BigUint::operator*=(const BigUint& other) {
    if (is_zero() || other.is_zero()) {
        limbs_.clear();
        return *this;
    }
    // Built in a separate vector because other may be this very object, as when power() squares.
    std::vector<std::uint32_t> product(limbs_.size() + other.limbs_.size(), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            carry += static_cast<std::uint64_t>(limbs_[i]) * other.limbs_[j] + product[i + j];
            product[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        // No earlier row has reached this limb, so the carry is stored, not added.
        product[i + other.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    limbs_ = std::move(product);
    trim();
    return *this;
}

BigUint& BigUint::operator<<=(std::size_t bits) {
    // Zero has to stay empty; the insertion below would give it zero limbs.
    if (is_zero()) return *this;
    const std::size_t whole = bits / 32;
    const unsigned part = static_cast<unsigned>(bits % 32);
    // With part 0 the loop would shift a 32-bit limb by 32, which is undefined.
    if (part != 0) {
        std::uint32_t carry = 0;
        for (auto& limb : limbs_) {
            const std::uint32_t next = limb >> (32 - part);
            limb = (limb << part) | carry;
            carry = next;
        }
        if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0);
    return *this;
}

BigUint& BigUint::operator>>=(std::size_t bits) {
    const std::size_t whole = bits / 32;
    if (whole >= limbs_.size()) {
        limbs_.clear();
        return *this;
    }
    limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(whole));
    const unsigned part = static_cast<unsigned>(bits % 32);
    if (part != 0) {
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            // Going upwards, limb i + 1 still holds its old bits when its low ones move down into
            // limb i.
            const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << (32 - part) : 0;
            limbs_[i] = (limbs_[i] >> part) | high;
        }
    }
    trim();
    return *this;
}

std::uint32_t BigUint::divmod_small(std::uint32_t divisor) {
    if (divisor == 0) throw std::invalid_argument("division by zero");
    std::uint64_t remainder = 0;
    // From the top limb down, the quotient replaces the number in place. The remainder stays below
    // the divisor, so each partial quotient fits in 32 bits.
    for (std::size_t i = limbs_.size(); i-- > 0;) {
        const std::uint64_t current = (remainder << 32) | limbs_[i];
        limbs_[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
}

void BigUint::divmod(const BigUint& dividend, const BigUint& divisor, BigUint& quotient, BigUint& remainder) {
    if (divisor.is_zero()) throw std::invalid_argument("division by zero");
    // Cleared before the operands are read, so quotient must not be the same object as dividend or
    // divisor.
    quotient = BigUint();
    if (dividend < divisor) {
        remainder = dividend;
        return;
    }
    // Long division, one quotient bit at a time; the first bits are taken at once.
    const std::size_t shift = dividend.bit_length() - divisor.bit_length();
    BigUint rest = dividend >> shift;
    // For 100 / 7 the shift is 4 and rest starts as 100 >> 4 = 6, too small; then 12, 11, 8 and 2
    // follow, giving quotient bits 01110 = 14 and remainder 2.
    for (std::size_t i = shift + 1; i-- > 0;) {
        if (i != shift) {
            rest <<= 1;
            if (dividend.bit(i)) rest += 1;
        }
        quotient <<= 1;
        if (rest >= divisor) {
            rest -= divisor;
            quotient += 1;
        }
    }
    remainder = std::move(rest);
}

std::string BigUint::to_decimal() const {
    if (is_zero()) return "0";
    std::vector<std::uint32_t> chunks;  // nine digits each, least significant first
    BigUint rest = *this;
    while (!rest.is_zero()) chunks.push_back(rest.divmod_small(1'000'000'000));
    std::string text = std::to_string(chunks.back());
    for (std::size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string chunk = std::to_string(chunks[i]);
        // Chunks below the top one need their leading zeros: 1000000005 splits into 1 and 5 and
        // must not become "15".
        text.append(9 - chunk.size(), '0');
        text += chunk;
    }
    return text;
}

std::strong_ordering operator<=>(const BigUint& a, const BigUint& b) noexcept {
    // With no zero limbs on top, the number with more limbs is the larger.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
        if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
}

namespace {

// (-1)^negative * significand * 2^exponent as 0.digits * 10^point.
ExactDecimal exact_binary(bool negative, const BigUint& significand, int exponent) {
    ExactDecimal result;
    result.negative = negative;
    if (significand.is_zero()) return result;
    // m * 2^-k = m * 5^k / 10^k
    const BigUint scaled = exponent >= 0 ? significand << static_cast<std::size_t>(exponent)
                                         : significand * BigUint::power(5, static_cast<unsigned>(-exponent));
    std::string digits = scaled.to_decimal();
    // The point counts from the first digit, so cutting trailing zeros next does not move it. 3 *
    // 2^-2 gives 3 * 25 = 75 and point 2 - 2 = 0, that is 0.75.
    result.point = static_cast<int>(digits.size()) + std::min(exponent, 0);
    digits.erase(digits.find_last_not_of('0') + 1);
    result.digits = std::move(digits);
    return result;
}

}  // namespace

ExactDecimal exact_decimal(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("not a finite double");
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) significand |= std::uint64_t{1} << 52;
    // 1075 is the bias 1023 plus the 52 fraction bits, since the significand is taken as an
    // integer. Subnormals have no hidden bit and share the exponent of biased value 1.
    const int exponent = (biased != 0 ? biased : 1) - 1075;
    return exact_binary((bits >> 63) != 0, significand, exponent);
}

std::string plain_text(const ExactDecimal& decimal) {
    if (decimal.digits.empty()) return decimal.negative ? "-0" : "0";
    std::string text = decimal.negative ? "-" : "";
    const int size = static_cast<int>(decimal.digits.size());
    // Digits 5 with point -1 give 0.05; 12 with point 4 gives 1200; 125 with point 1 gives 1.25.
    if (decimal.point <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-decimal.point), '0');
        text += decimal.digits;
    } else if (decimal.point >= size) {
        text += decimal.digits;
        text.append(static_cast<std::size_t>(decimal.point - size), '0');
    } else {
        text.append(decimal.digits, 0, static_cast<std::size_t>(decimal.point));
        text += '.';
        text.append(decimal.digits, static_cast<std::size_t>(decimal.point));
    }
    return text;
}

std::string exact_binary_text(bool negative, const BigUint& significand, int exponent) {
    return plain_text(exact_binary(negative, significand, exponent));
}

Rounded round_decimal_to_binary(std::string_view text, int bits, RoundMode mode) {
    if (bits < 1) throw std::invalid_argument("a format needs at least one bit");
    const auto bad = [text] { return std::invalid_argument("not a decimal text: " + std::string(text)); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    Rounded result;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) result.negative = text[i++] == '-';
    std::string digits;
    int decimals = 0;
    bool in_fraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (in_fraction) ++decimals;
        } else if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else {
            break;
        }
    }
    if (digits.empty()) throw bad();
    // The digits are kept as one integer, so each decimal lowers the power by one: 1.25E+3 becomes
    // 125 * 10^1.
    long power = -decimals;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool power_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) power_negative = text[i++] == '-';
        if (i == text.size()) throw bad();
        long written = 0;
        for (; i < text.size(); ++i) {
            // The limit is tested before each further digit, so written stays at or below 1000009
            // and cannot overflow.
            if (text[i] < '0' || text[i] > '9' || written > 100000) throw bad();
            written = written * 10 + (text[i] - '0');
        }
        power += power_negative ? -written : written;
    }
    // Whatever stopped the scan early, such as a second point or a trailing blank, is refused
    // here.
    if (i != text.size()) throw bad();

    // value = numerator / denominator, both integers
    BigUint numerator = BigUint::from_decimal(digits);
    // Zero keeps its sign and leaves here, because the scaling below counts on a quotient with
    // more than the wanted bits.
    if (numerator.is_zero()) return result;
    BigUint denominator = 1;
    if (power >= 0) {
        numerator *= BigUint::power(10, static_cast<unsigned>(power));
    } else {
        denominator = BigUint::power(10, static_cast<unsigned>(-power));
    }

    // Scale by 2^scale so that the quotient has bits + 1 or bits + 2 bits: at least one
    // bit below the kept ones, the remainder as the sticky rest.
    const long scale = static_cast<long>(bits) + 1 + static_cast<long>(denominator.bit_length()) -
                       static_cast<long>(numerator.bit_length());
    if (scale >= 0) {
        numerator <<= static_cast<std::size_t>(scale);
    } else {
        denominator <<= static_cast<std::size_t>(-scale);
    }
    BigUint quotient;
    BigUint remainder;
    BigUint::divmod(numerator, denominator, quotient, remainder);

    // For 0.1 in 4 bits, scale is 8 and 256 / 10 gives 25 remainder 6: one bit is dropped, 12
    // kept. The remainder puts it above half, so the result is 13 * 2^-7.
    const std::size_t dropped_bits = quotient.bit_length() - static_cast<std::size_t>(bits);
    BigUint kept = quotient >> dropped_bits;
    const BigUint dropped = quotient - (kept << dropped_bits);
    const BigUint half = BigUint(1) << (dropped_bits - 1);
    bool raise = false;
    // Half in the dropped bits is a true tie only when the division left no remainder.
    if (dropped > half || (dropped == half && !remainder.is_zero())) {
        raise = true;
    } else if (dropped == half) {
        // Without half_away, a tie goes to the even neighbour: up only if the last kept bit is 1.
        raise = mode == RoundMode::half_away || kept.bit(0);
    }
    long exponent = static_cast<long>(dropped_bits) - scale;
    if (raise) {
        kept += 1;
        // Raising 15 in 4 bits gives 16, one bit too long; halving to 8 with the exponent one
        // higher keeps the value exact.
        if (kept.bit_length() > static_cast<std::size_t>(bits)) {
            kept >>= 1;
            ++exponent;
        }
    }
    // A nonzero result has exactly the requested number of bits. The exponent is not held to the
    // range of a particular format.
    result.significand = std::move(kept);
    result.exponent = static_cast<int>(exponent);
    return result;
}

}  // namespace reconv::test
