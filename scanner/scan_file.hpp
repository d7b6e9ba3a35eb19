// Step one for one data file: its records' decimal values into its value file.
#pragma once

#include "program/data_file_step.hpp"

namespace reconv {

// The scanner has no dry run: it writes nothing but its value files.
FileReport scan_file(DataFileStep& file);

}  // namespace reconv
