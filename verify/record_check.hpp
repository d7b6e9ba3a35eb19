// Checks one new record against the old record it was made from, field by field along
// the layout table: bytes, words and blocks unchanged, strings by the string copy rule
// with zero tails, ranges not carried over zero, and every 6-byte real exactly the
// encoding of the value as the value-file line carried it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "program/verify_report.hpp"
#include "records/data_files.hpp"
#include "verify/expected_decimals.hpp"

namespace reconv::verify {

// The first wrong field, in record order, the 6-byte reals checked against `decimals`
// (the values of the line the record was built from); nothing when the whole record is right.
std::optional<verify_report::Mismatch> check_record(const DataFileKind& kind, const std::uint8_t* old_record,
                                                    const std::uint8_t* new_record, const ExpectedDecimals& decimals);

}  // namespace reconv::verify
