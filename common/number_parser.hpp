// Reading one piece of a value-file line as a number in extended precision.
#pragma once

#include <string_view>

#include "common/extended.hpp"

namespace reconv {

struct ParseResult {
    Extended value;   // 0 on failure
    unsigned status;  // 0 on success, else 1 + the characters accepted before the failure
};

// Leading blanks (byte 32 only), an optional sign, digits with an optional full stop,
// an optional exponent (E or e, an optional sign, decimal digits or '$' and hexadecimal
// digits read as a 32-bit two's-complement number, strictly between -4999 and 4999),
// and nothing behind. The digits form one integer, accumulated as previous x 10 + digit
// in extended precision, then scaled by 10^(exponent - decimals). A value that overflows
// the extended range fails; one too close to zero does not.
ParseResult parse_number(std::string_view piece) noexcept;

}  // namespace reconv
