// Step two for one data file: its records rebuilt in the new layout, with their decimal
// values taken from the value file, and put in the old file's place.
#pragma once

#include "converter/backup_directory.hpp"
#include "converter/dry_run_room.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"

namespace reconv {

// A dry run reads, parses and checks all a real one would, and writes nothing; `room`
// counts the room of its files one after the other. Where `backup` is to keep the old
// files, they are kept before the data file is replaced.
FileReport convert_file(DataFileStep& file, const BackupDirectory& backup, DryRunRoom& room);

}  // namespace reconv
