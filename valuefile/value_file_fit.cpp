#include "valuefile/value_file_fit.hpp"

#include <algorithm>

namespace reconv {

std::optional<LineMisfit> line_misfit(const LineAsRead& line, std::uint64_t line_number,
                                      std::uint64_t records) noexcept {
    // An LF inside the line: lines ended by LF alone, which this reader takes as one.
    const bool holds_line_feed = line.text.find('\n') != std::string_view::npos;
    if (line.end == LineEnd::cr_lf && !line.cut && !holds_line_feed) return std::nullopt;
    if (holds_line_feed) return LineMisfit{LineMisfit::Kind::not_cr_lf, line_number, 0};
    if (line.cut) return LineMisfit{LineMisfit::Kind::too_long, line_number, 0};
    if (line.text.empty() && (line.end == LineEnd::end_of_file || line.end == LineEnd::end_of_file_mark)) {
        // A data file that grew while it was read holds at least the record of this line.
        return LineMisfit{LineMisfit::Kind::ends_early, line_number, std::max(records, line_number)};
    }
    return LineMisfit{LineMisfit::Kind::not_cr_lf, line_number, 0};
}

LineMisfit more_lines_than(std::uint64_t records) noexcept {
    return {LineMisfit::Kind::more_lines, records + 1, records};
}

LineMisfit not_a_number(std::uint64_t line_number, std::size_t column) noexcept {
    return {LineMisfit::Kind::not_a_number, line_number, 0, column};
}

}  // namespace reconv
