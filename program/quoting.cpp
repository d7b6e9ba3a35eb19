#include "program/quoting.hpp"

#include <cstdint>

namespace reconv::quoting {
namespace {

// One character of a text as it is read for showing: a UTF-8 sequence, or one byte that
// begins none.
struct Unit {
    std::size_t length = 1;
    bool escaped = false;  // shown as $'...' escapes
};

// The code points that move the cursor or reorder what follows them on a line: C0 and C1
// controls, DEL, the line and paragraph separators, and the controls of bidirectional
// text, which can make a line read as another.
constexpr bool control(std::uint32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr bool continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// The character at `at`: a byte that begins no well-formed sequence (a stray continuation,
// an overlong form, a surrogate, a code point past U+10FFFF, a sequence cut short) is one
// unit of its own, escaped.
Unit unit_at(std::string_view text, std::size_t at) noexcept {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, control(lead)};
    std::size_t length = 0;
    std::uint32_t code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u, least = 0x10000;
    else return {1, true};
    if (text.size() - at < length) return {1, true};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!continuation(byte)) return {1, true};
        code = code << 6 | (byte & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {1, true};
    return {length, control(code)};
}

// The escape of one byte inside $'...': the C escapes a shell reads there, else three
// octal digits.
void put_escape(unsigned char byte, PutPiece put, void* sink) noexcept {
    const char* named = nullptr;
    switch (byte) {
        case '\a': named = "\\a"; break;
        case '\b': named = "\\b"; break;
        case '\t': named = "\\t"; break;
        case '\n': named = "\\n"; break;
        case '\v': named = "\\v"; break;
        case '\f': named = "\\f"; break;
        case '\r': named = "\\r"; break;
        default: break;
    }
    if (named != nullptr) return put(sink, named);
    const char octal[4] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    put(sink, {octal, sizeof octal});
}

}  // namespace

bool plain(std::string_view text) noexcept {
    if (text.empty()) return false;
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = unit_at(text, at);
        if (unit.escaped || text[at] == '\'') return false;
        at += unit.length;
    }
    return true;
}

void show(std::string_view text, Quotes quotes, PutPiece put, void* sink) noexcept {
    if (quotes == Quotes::where_needed && plain(text)) return put(sink, text);
    // Quoted text and escapes alternate: 'text'$'\033''text'.
    bool quoted = true, escaping = false;
    put(sink, "'");
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = unit_at(text, at);
        if (unit.escaped) {
            if (quoted) put(sink, "'");
            if (!escaping) put(sink, "$'");
            quoted = false, escaping = true;
            for (std::size_t i = 0; i < unit.length; ++i)
                put_escape(static_cast<unsigned char>(text[at + i]), put, sink);
        } else {
            if (escaping) put(sink, "'");
            if (!quoted) put(sink, "'");
            quoted = true, escaping = false;
            put(sink, text[at] == '\'' ? std::string_view("'\\''") : text.substr(at, unit.length));
        }
        at += unit.length;
    }
    if (escaping || quoted) put(sink, "'");
}

std::string shown(std::string_view text, Quotes quotes) {
    // Measured first, so that the text is made in room taken once.
    std::size_t size = 0;
    show(
        text, quotes,
        [](void* sink, std::string_view piece) noexcept { *static_cast<std::size_t*>(sink) += piece.size(); }, &size);
    std::string result;
    result.reserve(size);
    show(
        text, quotes,
        [](void* sink, std::string_view piece) noexcept { static_cast<std::string*>(sink)->append(piece); }, &result);
    return result;
}

}  // namespace reconv::quoting
