/*
 * Matches names in one loop, without recursion, going back only to the latest star.
 */
#include "files/wildcard.hpp"

#include "host/ascii_case.hpp"

namespace reconv::files {

bool has_wildcard(std::string_view text) noexcept { return text.find_first_of("*?") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern, std::string_view name, LetterCase letters) noexcept {
    auto same = [letters](char p, char n) {
        return letters == LetterCase::any ? ascii_lower(p) == ascii_lower(n) : p == n;
    };
    // Greedy match with one backtrack point: the last `*` seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // The star takes one character more: `*ab` on `aab` fails at the second `a`, then
            // restarts with n = 1 and matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Any pattern left here needs a character the name lacks: `a?` on `a` stops at p = 1 and
    // fails.
    return p == pattern.size();
}

}  // namespace reconv::files
