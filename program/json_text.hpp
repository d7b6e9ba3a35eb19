// Text as a JSON string, for the report a script reads: escaped alike whether the object
// is built in a std::string or in place on the way to a run-time error, where nothing may
// allocate. Valid UTF-8 stands as it is but for the quote and the backslash (\" and \\);
// control characters (U+0000 to U+001F, U+007F to U+009F) and the line and paragraph
// separators (U+2028, U+2029), which a terminal or a JavaScript reader would act on, are
// written \u00XX (\u2028); each byte that is no part of valid UTF-8 (a name on disk in
// another encoding) is written \ufffd, the replacement character, so that every object
// is valid JSON for any reader.
#pragma once

#include <cstddef>
#include <string_view>

namespace reconv::json {

// The length of the valid UTF-8 sequence that `text` begins with (1 to 4), or 0 where its
// first byte begins none. `text` is not empty.
std::size_t utf8_sequence(std::string_view text) noexcept;

// The escape for the character of the valid sequence `sequence`, or empty where it stands
// as it is. `escape` receives it: room for 6 characters.
std::string_view escape_of(std::string_view sequence, char (&escape)[6]) noexcept;

// Writes `text` to `out` as a JSON string, its quotes included. `out` takes pieces through
// its put(std::string_view).
template <typename Out>
void put_string(Out& out, std::string_view text) {
    out.put("\"");
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        if (length == 0) {
            out.put("\\ufffd");
            text.remove_prefix(1);
            continue;
        }
        char escape[6];
        const std::string_view escaped = escape_of(text.substr(0, length), escape);
        out.put(escaped.empty() ? text.substr(0, length) : escaped);
        text.remove_prefix(length);
    }
    out.put("\"");
}

}  // namespace reconv::json
