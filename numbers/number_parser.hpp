// Reading one piece of a value-file line as a number in extended precision.
#pragma once

#include <cstddef>
#include <string_view>

#include "numbers/extended.hpp"

namespace reconv {

struct ParseResult {
    Extended value;   // 0 on failure
    unsigned status;  // 0 on success, else 1 + the characters accepted before the failure
};

// Leading blanks (byte 32 only), an optional sign, digits with an optional decimal point,
// an optional exponent (E or e, an optional sign, decimal digits or '$' and hexadecimal
// digits read as a 32-bit two's-complement number, strictly between -4999 and 4999),
// and nothing behind. The digits form one integer, accumulated as previous x 10 + digit
// in extended precision, then scaled by 10^(exponent - decimals). A value that overflows
// the extended range fails; one too close to zero does not.
//
// Pieces of at most 19 digits with at most 9 decimals and no further scaling take a
// fast path to the same bits: one integer division (see decimal_quotient.hpp).
ParseResult parse_number(std::string_view piece) noexcept;

// Whether parse_number reads `piece` by that fast path: it is then a number, below 10^19
// in magnitude, found from its syntax alone without dividing. False says only that the
// value must be read to be known.
bool reads_by_fast_path(std::string_view piece) noexcept;

// How many characters at the start of `text` form the common piece that the fast path
// takes: blanks, a sign, digits and a decimal point, with no exponent, at most 19 digits
// and at most 9 decimals; 0 where they form none. Where that is the whole piece,
// reads_by_fast_path() holds.
std::size_t plain_number_length(std::string_view text) noexcept;

// The same parse with every value taking the slow path: digit by digit in extended
// precision, then one scaling. parse_number must agree with it bit for bit.
ParseResult parse_number_general(std::string_view piece) noexcept;

}  // namespace reconv
