// Console lines go out one write() each, so nothing waits in a buffer when a fatal
// error follows, and a redirected console sees each line whole.
#include "common/console.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace reconv::console {
namespace {

void write_all(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // a console that cannot take the line does not stop the program
        }
    }
}

}  // namespace

void line(std::string_view text) noexcept { line({text}); }

void line(std::initializer_list<std::string_view> pieces) noexcept {
    try {
        std::string text;
        for (std::string_view piece : pieces) text += piece;
        text += '\n';
        write_all(text.data(), text.size());
    } catch (...) {
        for (std::string_view piece : pieces) write_all(piece.data(), piece.size());
        write_all("\n", 1);
    }
}

void flush() noexcept {}

}  // namespace reconv::console
