#include "program/json_text.hpp"

namespace reconv::json {
namespace {

constexpr bool continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8_sequence(std::string_view text) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    // The lead byte's length, and the range its second byte must lie in: no overlong
    // form, no surrogate, nothing past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) length = 2;
    else if (first == 0xE0) length = 3, low = 0xA0;
    else if (first >= 0xE1 && first <= 0xEF) length = 3, high = first == 0xED ? 0x9F : 0xBF;
    else if (first == 0xF0) length = 4, low = 0x90;
    else if (first >= 0xF1 && first <= 0xF3) length = 4;
    else if (first == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuation(byte(i))) return 0;
    return length;
}

std::string_view escape_of(std::string_view sequence, char (&escape)[6]) noexcept {
    const auto first = static_cast<unsigned char>(sequence[0]);
    if (first == '"') return "\\\"";
    if (first == '\\') return "\\\\";
    unsigned code = 0;
    if (first < 0x20 || first == 0x7F) code = first;
    // U+0080 to U+009F: C2 80 to C2 9F.
    else if (first == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F)
        code = static_cast<unsigned char>(sequence[1]);
    // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
    else if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9")
        code = 0x2000u | (static_cast<unsigned char>(sequence[2]) - 0x80u);
    else return {};
    constexpr char kHex[] = "0123456789abcdef";
    escape[0] = '\\';
    escape[1] = 'u';
    for (int i = 0; i < 4; ++i) escape[2 + i] = kHex[(code >> (12 - 4 * i)) & 0xF];
    return {escape, 6};
}

}  // namespace reconv::json
