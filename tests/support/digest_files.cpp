#include "support/digest_files.hpp"

#include <algorithm>
#include <string>

namespace reconv::test {

std::vector<std::uint8_t> alike(std::string_view name, std::vector<std::uint8_t> bytes) {
    if (!name.ends_with(".SUM")) return bytes;
    // The first line, then the data file's name and the piece's ten digits; then the kept
    // file's number, size and time, twenty characters each, a space before each.
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t second_line = text.find("\r\n");
    const std::size_t name_ends = second_line == std::string::npos ? std::string::npos : text.find(' ', second_line);
    if (name_ends == std::string::npos) return bytes;
    const std::size_t from = name_ends + 1 + 10, length = 3 * 21;
    if (bytes.size() < from + length) return bytes;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, std::uint8_t{'x'});
    return bytes;
}

}  // namespace reconv::test
