// Step one for one data file: its records' decimal values into its value file.
#pragma once

#include "program/data_dir.hpp"
#include "records/data_files.hpp"

namespace reconv {

void scan_file(const DataDirectory& dir, const DataFileKind& kind);

}  // namespace reconv
