// Telling a backup that is no copy taken before the migration: a data file of the first
// directory that is already in the new layout was converted before the copy was made (a
// backup of the migrated directory, or one taken in the middle of a migration), and its
// records cannot be checked against what they were converted from.
#pragma once

#include <string_view>
#include <vector>

#include "verify/checked_directory.hpp"

namespace reconv::verify {

// The names of the data files in `old_dir` that are in the new layout, in the programs' order.
std::vector<std::string_view> converted_already(const CheckedDirectory& old_dir);

}  // namespace reconv::verify
