// Telling two directories given the wrong way round: the copy taken before the migration
// holds old-layout files, the migrated directory new-layout ones. When a data file is in
// the new layout in the first directory and in the old in the second, and no file is the
// other way, the user has most likely swapped them, and a check would only report every
// record as wrong.
#pragma once

#include "verify/checked_directory.hpp"

namespace reconv::verify {

bool seem_swapped(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir);

}  // namespace reconv::verify
