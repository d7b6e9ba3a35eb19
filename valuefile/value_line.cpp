#include "valuefile/value_line.hpp"

#include <bit>

namespace reconv {

std::size_t format_value_line(std::span<const double> values, char* out) noexcept {
    char* p = out;
    for (std::size_t column = 0; column < values.size(); ++column) {
        if (column != 0) *p++ = ',';
        p += write_number(values[column], p);
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

double load_double_le(const std::uint8_t* bytes) noexcept {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    return std::bit_cast<double>(bits);
}

}  // namespace reconv
