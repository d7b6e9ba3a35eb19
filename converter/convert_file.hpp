// Step two for one data file: its records rebuilt in the new layout, with their decimal
// values taken from the value file, and put in the old file's place.
#pragma once

#include "program/data_file_step.hpp"

namespace reconv {

// A dry run reads, parses and checks all a real one would, and writes nothing.
FileOutcome convert_file(DataFileStep& file);

}  // namespace reconv
