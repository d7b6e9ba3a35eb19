// Step one for one data file: its records' decimal values into its value file.
#pragma once

#include <string>

#include "common/data_files.hpp"

namespace reconv {

void scan_file(const std::string& data_dir, const DataFileKind& kind);

}  // namespace reconv
