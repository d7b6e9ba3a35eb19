// The banner both programs start with: their own first line, the shared second one,
// and an empty line.
#pragma once

#include <string_view>

namespace reconv {

void write_banner(std::string_view first_line);

}  // namespace reconv
