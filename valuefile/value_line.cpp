/*
 * Appends the texts at a moving pointer, whose distance from the start is the length.
 */
#include "valuefile/value_line.hpp"

namespace reconv {

std::size_t format_value_line(std::span<const double> values, char* out) noexcept {
    char* p = out;
    for (std::size_t column = 0; column < values.size(); ++column) {
        // Without values only CR LF is written.
        if (column != 0) *p++ = ',';
        p += write_number(values[column], p);
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

}  // namespace reconv
