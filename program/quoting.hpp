// How the three programs show a name, a path or a text that comes from outside (an
// argument, VELDOR, a directory's entries, a link's target, a line of a file): in the
// quoting of shell-escape style, so that no byte of it reaches the terminal as anything
// but text. A name of plain printable text stands as it is; any other is shown in single
// quotes, each quote in it as '\'', and the bytes that are no printable text (control
// characters, the controls that reorder a line, bytes that are not UTF-8) as $'...'
// escapes: "/srv/x\033[2J" is shown as '/srv/x'$'\033''[2J'. No line can then hold a line
// end, a carriage return or an escape sequence of another's choosing, and the text shown
// can be typed back to a shell as the name itself. The data files' own names, and the
// spellings of them found in any case, are plain text and stand as they are.
//
// The quoting allocates nothing, so that the lines on the way to a run-time error, made in
// place in a signal handler as well, quote as the others do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/fixed_text.hpp"

namespace reconv::quoting {

enum class Quotes {
    where_needed,  // a path in a line that has always shown it bare: only a name that needs them
    always,        // a name the user gave, or a text of a file: so that an empty one shows
};

// Hands `text` as shown, piece by piece, to `put(sink, piece)`. Async-signal-safe.
using PutPiece = void (*)(void* sink, std::string_view piece) noexcept;
void show(std::string_view text, Quotes quotes, PutPiece put, void* sink) noexcept;

// Whether `text` stands as it is where quotes are put only where needed.
bool plain(std::string_view text) noexcept;

// `text` as shown.
std::string shown(std::string_view text, Quotes quotes = Quotes::where_needed);

// Appends `text` as shown to a line made in place.
template <std::size_t Capacity>
void put_shown(host::FixedText<Capacity>& line, std::string_view text, Quotes quotes = Quotes::where_needed) noexcept {
    show(
        text, quotes,
        [](void* sink, std::string_view piece) noexcept { static_cast<host::FixedText<Capacity>*>(sink)->put(piece); },
        &line);
}

}  // namespace reconv::quoting
