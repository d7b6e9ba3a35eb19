// Whether a value file fits its data file: one line per record, each ended by CR LF and
// no longer than 255 characters, and after the last record nothing but end-of-file marks.
// The scanner's own files always fit; a scan cut short, a file saved with other line
// ends or a data file that grew since the scan never do, and their records must not be
// rebuilt with values the scan did not deliver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "valuefile/line_reader.hpp"

namespace reconv {

// The reason line `line_number` (from 1), just read, does not fit a data file of
// `records` records, as the line that reports it, or nothing when it fits.
std::optional<std::string> line_misfit(std::string_view value_name, std::string_view line, LineEnd end, bool cut,
                                       std::uint64_t line_number, std::uint64_t records);

// The line reporting a value file that goes on behind the line of the last record.
std::string surplus_lines(std::string_view value_name, std::uint64_t records);

}  // namespace reconv
