// A directory of this account's own, made where a path the operator gave names one: the
// backup directory of --backup.
#pragma once

#include <string>

namespace reconv::files {

// Makes the directory `path` (of any length), readable, writable and searchable by this
// account alone, in the directory its way walks to (path_walk.hpp), through links of
// trusted owners only; kFileExists where something stands there already, kAccessDenied
// where a link on the way is refused.
int make_private_directory(const std::string& path);

}  // namespace reconv::files
