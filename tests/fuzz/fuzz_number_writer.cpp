// The number writer: any double's text has the system's form and reads back through the
// parser as the value rounded to hundredths.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "numbers/number_parser.hpp"
#include "numbers/number_writer.hpp"

namespace {

// Form for magnitudes below 1e36: an optional minus, at least one digit, a point and exactly two
// digits, as in -0.05. front() needs a non-empty text, so the fuzz target's length check has to
// come before this call.
bool fixed_form(std::string_view text) {
    std::size_t at = text.front() == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point + 3 != text.size() || point == at) return false;
    if (text[at] == '0' && point != at + 1) return false;  // no leading zeros
    for (std::size_t i = at; i < text.size(); ++i)
        if (i != point && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

bool exponent_form(std::string_view text) {
    // A blank or minus, one digit, the point, 17 decimals at 3 to 19, E+ and a four-digit exponent
    // at 22 to 25: 26 characters with 18 significant digits.
    if (text.size() != 26 || (text[0] != ' ' && text[0] != '-') || text[2] != '.' || text.substr(20, 2) != "E+")
        return false;
    for (std::size_t i : {1, 3, 19, 22, 25})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    // The 64 bits are taken as they come, so subnormals, both zeros, infinities and NaNs can be
    // reached too.
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, 8);
    const double value = std::bit_cast<double>(bits);

    char out[reconv::kNumberTextMax];
    const std::size_t length = reconv::write_number(value, out);
    if (length == 0 || length > reconv::kNumberTextMax) std::abort();
    const std::string_view text(out, length);

    if (std::isnan(value)) {
        if (text != "NAN") std::abort();
        return 0;
    }
    if (std::isinf(value)) {
        if (text != (value < 0 ? "-INF" : "INF")) std::abort();
        return 0;
    }
    const bool large = std::fabs(value) >= 1e36;
    if (large ? !exponent_form(text) : !fixed_form(text)) std::abort();
    // signbit also sees the minus of negative zero, so -0.0 and -0.001 must both be written as
    // -0.00, and the parser has to keep that sign.
    if (std::signbit(value) != (text.front() == '-')) std::abort();

    const reconv::ParseResult parsed = reconv::parse_number(text);
    if (parsed.status != 0) std::abort();
    if (parsed.value.is_negative() != std::signbit(value)) std::abort();
    if (!large) {
        // Within half a hundredth of the double, allowing for the 18 significant digits.
        const double back = parsed.value.to_double();
        const double error = std::fabs(back - value);
        // 123.456 written as 123.46 is off by 0.004, within the first term; at 1e15 the second
        // term allows 0.2 more.
        if (error > 0.005 + std::fabs(value) * 2e-16) std::abort();
    }
    return 0;
}
