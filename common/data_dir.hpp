// Where the data files are: from VELDOR, else the current directory when it holds a
// .VDX file, else the program's own directory. The result always ends in '/', so a bare
// file name appended to it names the file.
#pragma once

#include <string>

namespace reconv {

std::string resolve_data_dir();

}  // namespace reconv
