// The first steps both programs take with a data file: is it there, as an ordinary file,
// and is its size a whole number of old records? Either problem is reported as a line on
// the console in the programs' own words.
#pragma once

#include <string>

#include "common/data_files.hpp"

namespace reconv {

// True when the file can be worked on; otherwise its line is written.
bool data_file_present_and_whole(const std::string& data_dir, const DataFileKind& kind);

}  // namespace reconv
