// The new data file's space, taken before its first record is written: a file whose new
// layout cannot fit in what the file system gives an account without privileges is
// refused before any work, and a full disk ends a real run before the temporary file
// holds a byte, with that file removed.
#pragma once

#include <optional>

#include "program/data_file_step.hpp"
#include "program/file_report.hpp"

namespace reconv {

// For the new records of the data file `file` in its temporary file, the step's new file
// (none in a dry run). A real run returns only once their space is taken, or nothing could
// be taken without writing; where it is not there, it ends with the run-time error of a
// full disk. A dry run returns the room a file would not find.
std::optional<NoRoom> take_new_file_space(DataFileStep& file);

}  // namespace reconv
