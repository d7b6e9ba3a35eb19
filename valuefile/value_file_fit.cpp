#include "valuefile/value_file_fit.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace reconv {
namespace {

// What an editor may put before the first line: UTF-8's mark, and UTF-16's in either byte order.
constexpr std::array<std::string_view, 3> kByteOrderMarks = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

bool begins_with_byte_order_mark(std::string_view line, std::uint64_t line_number) noexcept {
    return line_number == 1 && std::any_of(kByteOrderMarks.begin(), kByteOrderMarks.end(),
                                           [line](std::string_view mark) { return line.starts_with(mark); });
}

// The values the line holds: one more than its commas, none when it is empty.
std::size_t values_held(std::string_view line) noexcept {
    return line.empty() ? 0 : static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

}  // namespace

std::optional<LineMisfit> line_misfit(const LineAsRead& line, std::uint64_t line_number,
                                      std::uint64_t records) noexcept {
    // An LF inside the line: lines ended by LF alone, which this reader takes as one.
    const bool holds_line_feed = line.text.find('\n') != std::string_view::npos;
    if (line.end == LineEnd::cr_lf && !line.cut && !holds_line_feed) return std::nullopt;
    if (begins_with_byte_order_mark(line.text, line_number))
        return LineMisfit{LineMisfit::Kind::byte_order_mark, line_number, 0};
    if (holds_line_feed) {
        // No CR behind the LFs: the lines go on ending in LF alone, past the reader's limit
        // or to the end of the file. A CR behind them ends the one line that lacked it.
        const bool no_cr = line.cut || line.end == LineEnd::end_of_file || line.end == LineEnd::end_of_file_mark;
        return LineMisfit{no_cr ? LineMisfit::Kind::lf_alone : LineMisfit::Kind::not_cr_lf, line_number, 0};
    }
    if (line.cut) return LineMisfit{LineMisfit::Kind::too_long, line_number, 0};
    if (line.text.empty() && (line.end == LineEnd::end_of_file || line.end == LineEnd::end_of_file_mark)) {
        // A data file that grew while it was read holds at least the record of this line.
        return LineMisfit{LineMisfit::Kind::ends_early, line_number, std::max(records, line_number)};
    }
    if (line.end == LineEnd::end_of_file) return LineMisfit{LineMisfit::Kind::cut_short, line_number, 0};
    return LineMisfit{LineMisfit::Kind::not_cr_lf, line_number, 0};
}

std::optional<LineMisfit> size_misfit(std::uint64_t bytes, std::uint64_t records) noexcept {
    // Lines of more bytes than a count can hold: no file is that large.
    if (records > std::numeric_limits<std::uint64_t>::max() / kMaxLineBytes) return std::nullopt;
    const std::uint64_t most = records * kMaxLineBytes;
    if (bytes <= most) return std::nullopt;
    LineMisfit misfit{LineMisfit::Kind::larger_than_lines, 0, records};
    misfit.bytes = bytes;
    return misfit;
}

LineMisfit more_lines_than(std::uint64_t records) noexcept {
    return {LineMisfit::Kind::more_lines, records + 1, records};
}

LineMisfit not_a_number(std::string_view line, std::uint64_t line_number, std::size_t columns,
                        std::size_t column) noexcept {
    if (begins_with_byte_order_mark(line, line_number)) return {LineMisfit::Kind::byte_order_mark, line_number, 0};
    if (const std::size_t held = values_held(line); held != columns)
        return {LineMisfit::Kind::value_count, line_number, 0, held};
    return {LineMisfit::Kind::not_a_number, line_number, 0, column};
}

}  // namespace reconv
