// How reconv-verify shows what it found in its lines: a platform code as the programs show
// one, and bytes of a file quoted so that none of them can disturb the terminal.
#pragma once

#include <string>
#include <string_view>

namespace reconv::verify {

// "(error 5: access denied)".
std::string error_text(int code);

// `text` in double quotes, each byte outside printable ASCII, a quote and a backslash as \xHH.
std::string quoted(std::string_view text);

}  // namespace reconv::verify
