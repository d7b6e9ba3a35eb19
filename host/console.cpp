// Console lines go out one write each, so nothing waits in a buffer when a fatal error
// follows, and a redirected console sees each line whole.
#include "host/console.hpp"

#include <string>

#include "host/fixed_text.hpp"
#include "host/host.hpp"

namespace reconv::console {
namespace {

// A console that cannot take the line does not stop the program.
void write_line(host::Handle console, std::initializer_list<std::string_view> pieces) noexcept {
    try {
        std::string text;
        for (std::string_view piece : pieces) text += piece;
        text += '\n';
        host::write_all(console, text.data(), text.size());
    } catch (...) {
        for (std::string_view piece : pieces) host::write_all(console, piece.data(), piece.size());
        host::write_all(console, "\n", 1);
    }
}

}  // namespace

void line(std::string_view text) noexcept { line({text}); }

void line(std::initializer_list<std::string_view> pieces) noexcept { write_line(host::standard_output(), pieces); }

void error_line(std::initializer_list<std::string_view> pieces) noexcept { write_line(host::standard_error(), pieces); }

void line_in_place(std::string_view text) noexcept {
    host::FixedText<kInPlaceMax + 1> whole;
    const std::string_view line = whole.put(text.substr(0, kInPlaceMax)).put("\n").view();
    host::write_all(host::standard_output(), line.data(), line.size());
}

}  // namespace reconv::console
