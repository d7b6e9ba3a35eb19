// The directory search's patterns: `*` stands for any run of characters, `?` for any one.
// No other character is special, so names holding brackets or backslashes match themselves.
#pragma once

#include <string_view>

namespace reconv::files {

// Exactly as given, or ASCII letters in any case (the fixed names the programs look for).
enum class LetterCase { exact, any };

bool has_wildcard(std::string_view text) noexcept;
bool wildcard_match(std::string_view pattern, std::string_view name, LetterCase letters = LetterCase::exact) noexcept;

}  // namespace reconv::files
