// What the migration must leave in a new record's 6-byte reals, computed by the same
// route the values travel: the value-file line (the scanner's for the old record, or the
// line as edited by hand), cut and read back as the converter reads it, then encoded.
// Nothing here ends the program: a value too large for a 6-byte real is reported, not
// fatal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "numbers/real6.hpp"
#include "records/data_files.hpp"

namespace reconv::verify {

struct ExpectedDecimal {
    double old_value = 0;  // the double at the old record's offset
    std::string text;      // the piece of the value-file line that the converter reads
    bool fits = true;      // false when the encoding would overflow (run-time error 205)
    Real6 bytes{};         // the encoding, when it fits
};

struct ExpectedDecimals {
    std::array<ExpectedDecimal, kMaxColumns> columns{};  // the first kind.columns entries used
    // Where the line was edited: its value file and its number, which the texts come from
    // instead of the old values. 0 for the scanner's line.
    std::string value_file;
    std::uint64_t edited_line = 0;
};

// The scanner's line for the old record, without its CR LF, as much of it as the
// converter's line reader takes.
std::string scanner_line(const DataFileKind& kind, const std::uint8_t* old_record);

// The values of `line`, read from the value file for the old record.
ExpectedDecimals decimals_of_line(const DataFileKind& kind, const std::uint8_t* old_record, std::string_view line);

}  // namespace reconv::verify
