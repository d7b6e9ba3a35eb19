// The way back (--restore): a data file kept aside before it was converted takes the
// converted file's place again, where that file is still exactly what its conversion
// wrote, so that nothing the application wrote since is lost.
#pragma once

#include "program/data_dir.hpp"
#include "program/migration_step.hpp"
#include "records/data_files.hpp"

namespace reconv {

// A dry run checks all a real one would, and writes nothing.
FileOutcome restore_file(const DataDirectory& dir, const DataFileKind& kind, RunKind run);

}  // namespace reconv
