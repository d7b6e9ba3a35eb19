// One record's conversion: an old record and its value-file line make the new record, or
// the reason they cannot. The line must fit first; then every one of its pieces must be a
// number (a line with a value too few or too many is told as such), and only then must
// every one of its values have a 6-byte real: a line is checked whole before its values
// are encoded. Nothing here allocates, reads or writes a file, or ends the program: the
// record loop decides what a reason means (a misfit drops the file, a value too large
// ends the program with 205).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "records/data_files.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {

// A value of the line with no 6-byte real: its column, counted from 1.
struct ValueTooLarge {
    std::size_t column = 0;

    friend bool operator==(const ValueTooLarge&, const ValueTooLarge&) = default;
};

using RecordFailure = std::variant<LineMisfit, ValueTooLarge>;

// Builds the new record of `old_record` (kind.old_record_size bytes), record `number`
// (from 1) of a data file of `records` records, from its line, into `new_record`
// (kind.new_record_size bytes). On a failure `new_record` holds nothing of use.
std::optional<RecordFailure> convert_record(const DataFileKind& kind, const std::uint8_t* old_record,
                                            const LineAsRead& line, std::uint64_t number, std::uint64_t records,
                                            std::uint8_t* new_record) noexcept;

// What convert_record() says of record `number`'s line, without building the record: a
// dry run, which writes nothing, needs only the reason. The old record plays no part in it.
std::optional<RecordFailure> check_record(const DataFileKind& kind, const LineAsRead& line, std::uint64_t number,
                                          std::uint64_t records) noexcept;

}  // namespace reconv
