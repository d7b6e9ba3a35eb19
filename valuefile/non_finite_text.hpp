// The texts the number writer gives a double that is not a finite number: "NAN" for a
// not-a-number of either sign, "INF" and "-INF" for the infinities. The parser refuses
// them, and the converter reads them as 0, the only pieces it reads although the parser
// refuses them: the scanner wrote them, so they are no sign of a value file edited by hand.
#pragma once

#include <string_view>

namespace reconv {

// Whether `piece` is exactly one of those texts, with nothing around it.
bool is_non_finite_text(std::string_view piece) noexcept;

}  // namespace reconv
