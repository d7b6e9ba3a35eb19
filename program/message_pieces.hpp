// The pieces that the lines of messages.cpp and messages_verify.cpp are both made of, made
// once: a count with its noun, a failure's code and words, a name from outside as shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reconv::messages::pieces {

// "1 line", "2 lines".
std::string counted(std::uint64_t count, std::string_view thing);
// "(error 5: access denied)", or "(error 31)" where no words are known.
std::string error_text(int code);
// A name the user gave, or a text of a file: always in quotes, so that an empty one, or
// one with blanks at an end, shows as what it is.
std::string quoted(std::string_view text);
// A path in a line that shows it bare where it is plain text.
std::string shown(std::string_view path);

}  // namespace reconv::messages::pieces
