// Step one for one data file: its records' decimal values into its value file.
#pragma once

#include "program/data_dir.hpp"
#include "program/migration_step.hpp"
#include "records/data_files.hpp"

namespace reconv {

// The scanner has no dry run: it writes nothing but its value files.
FileOutcome scan_file(const DataDirectory& dir, const DataFileKind& kind, RunKind run);

}  // namespace reconv
