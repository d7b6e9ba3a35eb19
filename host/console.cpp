// Console lines go out one write() each, so nothing waits in a buffer when a fatal
// error follows, and a redirected console sees each line whole.
#include "host/console.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace reconv::console {
namespace {

void write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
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

void write_line(int fd, std::initializer_list<std::string_view> pieces) noexcept {
    try {
        std::string text;
        for (std::string_view piece : pieces) text += piece;
        text += '\n';
        write_all(fd, text.data(), text.size());
    } catch (...) {
        for (std::string_view piece : pieces) write_all(fd, piece.data(), piece.size());
        write_all(fd, "\n", 1);
    }
}

}  // namespace

void line(std::string_view text) noexcept { line({text}); }

void line(std::initializer_list<std::string_view> pieces) noexcept { write_line(STDOUT_FILENO, pieces); }

void error_line(std::initializer_list<std::string_view> pieces) noexcept { write_line(STDERR_FILENO, pieces); }

void flush() noexcept {}

}  // namespace reconv::console
