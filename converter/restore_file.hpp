// The way back (--restore): a data file kept aside before it was converted takes the
// converted file's place again, where that file is still exactly what its conversion
// wrote, so that nothing the application wrote since is lost.
#pragma once

#include "program/data_dir.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"
#include "program/run_listing.hpp"

namespace reconv {

// The step's data file put back from the backup directory `backup`, whose entries the run
// lists once (`listing`). A dry run checks all a real one would, and writes nothing.
FileReport restore_file(DataFileStep& file, const DataDirectory& backup, RunListing& listing);

}  // namespace reconv
