// Which layout a data file of one of the two directories is in, by the programs' own
// rule: a file whose size is a whole number of new records and whose every record, taken
// at the new size, is zero wherever the new layout always is, is in the new layout; a
// file whose size is a whole number of old records otherwise is in the old one.
#pragma once

#include "records/data_files.hpp"
#include "verify/checked_directory.hpp"

namespace reconv::verify {

enum class Layout { old_records, new_records, undecided };

// Undecided for a file that is absent, ambiguous, unreadable or empty, or whose size is a
// whole number of neither record.
Layout layout_of(const CheckedDirectory& dir, const DataFileKind& kind);

}  // namespace reconv::verify
