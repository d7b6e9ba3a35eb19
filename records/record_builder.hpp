// Builds one new-layout record from one old-layout record and the Real6 forms of its
// decimal values. The same builder serves all three data files: it follows the kind's
// copy plan, derived from its field table.
#pragma once

#include <cstdint>
#include <span>

#include "numbers/real6.hpp"
#include "records/data_files.hpp"

namespace reconv {

// `old_record` holds kind.old_record_size bytes, `new_record` receives
// kind.new_record_size bytes; `values` holds the record's decimal values in column order.
// The new record starts from zero bytes: bytes, words and blocks are copied as they are,
// strings by the string copy rule (length cut to the field's capacity, only that many
// characters copied, the rest zero), the values are stored at their new offsets, and the
// ranges not carried over stay zero. The old record's doubles are never read. A column
// missing from `values` is left as six zero bytes, the Real6 of 0.
void build_new_record(const DataFileKind& kind, const std::uint8_t* old_record, std::span<const Real6> values,
                      std::uint8_t* new_record) noexcept;

}  // namespace reconv
