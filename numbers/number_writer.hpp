// The number writer: the text that a value file holds for one decimal value.
#pragma once

#include <cstddef>
#include <string>

namespace reconv {

// The longest number text: a minus sign, 36 integer digits, the decimal point and two decimals.
inline constexpr std::size_t kNumberTextMax = 40;

// Writes the number text of `value` into `out` (room for kNumberTextMax bytes, no NUL
// added) and returns its length; the bytes of the room behind the text may be changed. Finite values below 10^36 in magnitude get the fixed
// form with two decimals, larger ones the exponent form with 18 significant digits;
// "NAN" and "INF" / "-INF" for the rest. The sign follows the sign bit, also for -0.
std::size_t write_number(double value, char* out) noexcept;

std::string number_text(double value);

}  // namespace reconv
