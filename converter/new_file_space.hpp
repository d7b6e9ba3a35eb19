// The new data file's space, taken before its first record is written: a file whose new
// layout cannot fit in what the file system gives an account without privileges is
// refused before any work, and a full disk ends a real run before the temporary file
// holds a byte, with that file removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/owned_handle.hpp"
#include "program/data_file_step.hpp"

namespace reconv {

// For the new records of the data file `file` in its temporary file `temp` (none in a dry
// run). A real run returns only once their space is taken, or
// nothing could be taken without writing; where it is not there, it ends with the run-time
// error of a full disk. A dry run returns the line that tells a file that would not fit.
std::optional<std::string> take_new_file_space(DataFileStep& file, host::OwnedHandle& temp);

}  // namespace reconv
