// What the migration must leave in a new record's 6-byte reals, computed by the same
// route the values travel: the scanner's line for the old record, cut and read back as
// the converter reads it, then encoded. Nothing here ends the program: a value too
// large for a 6-byte real is reported, not fatal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
};

ExpectedDecimals expected_decimals(const DataFileKind& kind, const std::uint8_t* old_record);

}  // namespace reconv::verify
