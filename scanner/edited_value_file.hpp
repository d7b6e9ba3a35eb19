// The value file a scan is about to write anew, where one of the scanner's stands there
// already: one that holds lines the scanner would not write now (a hand edit, the values
// of another moment) is kept beside it under a name of its own that no program reads
// (GRPFILE.TXT.edited, or GRPFILE.TXT.edited.2 and on where that name is taken: never an
// earlier one), durably, before the new one takes its name, and the data file's line says
// so. One that holds the scan, or the first part of it (a scan cut short), holds nothing
// of the operator's and is written anew as before.
#pragma once

#include <optional>

#include "program/data_file_step.hpp"
#include "program/file_report.hpp"

namespace reconv {

// Once the data file is open, before the value file is made: sets `kept` where the old
// one was kept aside. Where it differs from the scan but cannot be kept (the directory
// keeps its entries, every name taken), the report of the data file passed over, its
// value file left as it is.
std::optional<FileReport> keep_edited_value_file(DataFileStep& file, std::optional<EditsKept>& kept);

}  // namespace reconv
