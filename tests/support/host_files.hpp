// Opening a single file through the host's calls by its path, for the unit tests of the
// readers and writers: the host names files by their directory and bare name.
#pragma once

#include <string>

#include "host/host.hpp"

namespace reconv::test {

// Returns the platform code; `file` is kNoHandle unless it is 0.
int open_file(const std::string& path, host::Access access, host::Handle& file);
int create_file(const std::string& path, host::Handle& file);

}  // namespace reconv::test
