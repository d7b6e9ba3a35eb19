/*
 * Builds the printable form of platform codes and of raw file bytes.
 */
#include "verify/shown_text.hpp"

#include <cstdio>

#include "host/platform_codes.hpp"

namespace reconv::verify {

// A code without a text gives just the number, as in "(error 5)".
std::string error_text(int code) {
    const std::string_view text = host::platform_code_text(code);
    std::string shown = "(error " + std::to_string(code);
    if (!text.empty()) shown.append(": ").append(text);
    return shown + ")";
}

std::string quoted(std::string_view text) {
    std::string shown = "\"";
    for (const char byte : text) {
        // Where char is signed, byte 0xE9 would otherwise be negative and print as FFFFFFE9.
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += byte;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown + "\"";
}

}  // namespace reconv::verify
