// Keeping a data file's old content aside before it is replaced, where the run was asked
// to (--backup): the data file and the value file its conversion reads, under their own
// names in the backup directory.
#pragma once

#include <string_view>

#include "converter/backup_directory.hpp"
#include "host/host.hpp"
#include "program/data_file_step.hpp"

namespace reconv {

// Keeps the data file of `file`, open in it, and its value file, open as `values` and
// spelled `value_name` in the data directory, in `backup`. The data file gets a second
// name there where it lies on the same file system (no byte copied), else a durable copy;
// the value file is always copied, as a value file with more than one link is never read.
// The backup directory's entries are durable when this returns. Returns 0, or the platform
// code of the step that failed: the data file cannot be kept, and is then never replaced. A
// dry run and a run without a backup keep nothing.
int keep_old_files(const DataFileStep& file, std::string_view value_name, host::Handle values,
                   const BackupDirectory& backup);

}  // namespace reconv
