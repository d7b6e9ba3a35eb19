#include "valuefile/value_file_fit.hpp"

namespace reconv {
namespace {

std::string counted(std::uint64_t count, std::string_view thing) {
    return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

std::string run_reconv1(std::string_view value_name, const std::string& why) {
    return std::string(value_name) + " " + why + ", run RECONV1";
}

}  // namespace

std::optional<std::string> line_misfit(std::string_view value_name, std::string_view line, LineEnd end, bool cut,
                                       std::uint64_t line_number, std::uint64_t records) {
    // An LF inside the line: lines ended by LF alone, which this reader takes as one.
    const bool holds_line_feed = line.find('\n') != std::string_view::npos;
    // Every line of a fitting file comes here: the text is made only for one that does not.
    if (end == LineEnd::cr_lf && !cut && !holds_line_feed) return std::nullopt;
    const std::string line_n = "line " + std::to_string(line_number);
    if (holds_line_feed) return run_reconv1(value_name, line_n + " does not end in CR LF");
    if (cut) return run_reconv1(value_name, line_n + " is longer than 255 characters");
    if (line.empty() && (end == LineEnd::end_of_file || end == LineEnd::end_of_file_mark))
        return run_reconv1(value_name, "ends after " + counted(line_number - 1, "line") + " for " +
                                           counted(records < line_number ? line_number : records, "record"));
    return run_reconv1(value_name, line_n + " does not end in CR LF");
}

std::string surplus_lines(std::string_view value_name, std::uint64_t records) {
    return run_reconv1(value_name, "holds more lines than the " + counted(records, "record"));
}

}  // namespace reconv
