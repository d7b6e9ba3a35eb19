// The scanner's lines for a data file: one for each record it held as it was looked at
// last, its decimal values with two decimals and CR LF behind, read through the step's
// own handle from where it stands.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "program/data_file_step.hpp"
#include "program/progress.hpp"
#include "records/double_le.hpp"
#include "records/record_reader.hpp"
#include "valuefile/value_line.hpp"

namespace reconv {

// How often the record loop looks whether a sign of life is due: often enough for a few a
// second on the slowest disk, seldom enough to cost nothing.
inline constexpr std::uint64_t kRecordsBetweenSigns = 256;

// Hands each line to `take` until `take` returns false or the records end; the sign of
// life shows how far they have come.
template <typename Take>
void for_each_value_line(const DataFileStep& file, Progress& progress, Take take) {
    const DataFileKind& kind = file.kind();
    RecordReader reader(file.handle(), kind.old_record_size, kind.data_name, file.records());
    std::array<double, kMaxColumns> decimals{};
    char line[kValueLineMax];
    std::uint64_t done = 0;
    while (const std::uint8_t* record = reader.next()) {
        if (++done % kRecordsBetweenSigns == 0) progress.at(done);
        for (std::size_t column = 0; column < kind.columns; ++column)
            decimals[column] = load_double_le(record + kind.old_decimal_offsets[column]);
        const std::size_t length = format_value_line({decimals.data(), kind.columns}, line);
        if (!take(std::string_view(line, length))) return;
    }
}

}  // namespace reconv
