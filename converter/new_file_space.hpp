// The new data file's space, taken before its first record is written: a file whose new
// layout cannot fit in what the file system gives an account without privileges is
// refused before any work, and a full disk ends a real run before the temporary file
// holds a byte, with that file removed. A dry run tells where the file would not find its
// room, the files before it counted (dry_run_room.hpp).
#pragma once

#include <cstdint>
#include <optional>

#include "converter/backup_directory.hpp"
#include "converter/dry_run_room.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"

namespace reconv {

// For the new records of the data file `file` in its temporary file, the step's new file
// (none in a dry run), whose value file holds `value_bytes`. A real run returns only once
// their space is taken, or nothing could be taken without writing; where it is not there,
// even once the old files this run let go are gone, it ends with the run-time error of a
// full disk. A dry run returns the room a file would not find, counted in `room`.
std::optional<NoRoom> take_new_file_space(DataFileStep& file, std::uint64_t value_bytes, const BackupDirectory& backup,
                                          DryRunRoom& room);

}  // namespace reconv
