// Standard output that takes no line (a redirection to a full disk, a closed pipe, a log
// at its size limit) is told on standard error in the program's words before the
// run-time error line, which alone would give only its number.
#pragma once

#include <string_view>

namespace reconv::output_failure {

// From start-up on, for a program that such a failure ends (reconv1, reconv2): `program`
// names it in the line, and must outlive the program's end.
void tell_as(std::string_view program) noexcept;

}  // namespace reconv::output_failure
