// Telling a data file already in the new layout from an old one, or from a damaged one.
// The size tells old from new except when the record count makes both sizes fit (a node
// file of 199 records is also 194 old ones); a size of new records alone does not tell a
// converted file from a damaged one. Either is read at the new record size: a converted
// file holds zero in every range the new layout never fills (the ranges not carried over).
//
// An old file passes only if its bytes are zero at every one of those places. Taken at
// the new record size, the places move by the difference of the two record sizes from
// one record to the next, so across the file they reach every offset of the old record:
// only a file of (nearly) empty old records can pass, and passing it over loses nothing,
// since nothing is written for it.
#pragma once

#include <cstdint>

#include "records/data_files.hpp"

namespace reconv {

// Whether a file of `size` bytes could be either layout and needs a look at its bytes.
bool size_fits_both_layouts(const DataFileKind& kind, std::uint64_t size) noexcept;

// Whether one record taken at the new record size (kind.new_record_size bytes) is zero
// wherever the new layout always is.
bool zero_where_new_layout_is_zero(const DataFileKind& kind, const std::uint8_t* record) noexcept;

}  // namespace reconv
