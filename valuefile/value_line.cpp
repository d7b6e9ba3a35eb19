/*
 * Turns doubles into comma-separated lines that end in CR LF, with no terminating null. Both
 * public functions go through write_line, which asks a callable for each value, so numbers held in
 * a span and numbers decoded from stored bytes get the same text.
 */
#include "valuefile/value_line.hpp"

#include "records/double_le.hpp"
#include "records/record_layout.hpp"

namespace reconv {
namespace {

// The line of `columns` values, value k given by `value_of(k)`; returns behind it.
template <class ValueOf>
char* write_line(std::size_t columns, ValueOf value_of, char* p) noexcept {
    for (std::size_t column = 0; column < columns; ++column) {
        if (column != 0) *p++ = ',';
        p += write_number(value_of(column), p);
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

}  // namespace

std::size_t format_value_line(std::span<const double> values, char* out) noexcept {
    return static_cast<std::size_t>(write_line(
                                        values.size(), [values](std::size_t column) { return values[column]; }, out) -
                                    out);
}

std::size_t format_value_lines(const std::uint8_t* decimals, std::size_t count, std::size_t columns,
                               char* out) noexcept {
    char* p = out;
    // decimals moves on by one whole record per line while p runs on through out: with 3 columns
    // of 8 bytes, the third record starts at byte 48.
    for (std::size_t record = 0; record < count; ++record, decimals += columns * kDoubleWidth) {
        p = write_line(
            columns, [decimals](std::size_t column) { return load_double_le(decimals + column * kDoubleWidth); }, p);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace reconv
