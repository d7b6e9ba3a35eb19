// A copy of a whole file, for the old files kept aside and for the way back. The copy is a
// new file (program/new_file.hpp): once its content is here, it takes the original's
// owner, permission bits, access list and times, and is synced, before the caller lets
// anything depend on it.
#pragma once

#include <cstdint>

#include "host/host.hpp"
#include "program/new_file.hpp"

namespace reconv {

// Copies `from`, open at its start, into the new empty file `to`, and finishes it like
// `from`; `like` is what the host told of `from` when it was opened. 0, or the platform
// code of the step that failed. `copied` receives the bytes copied.
int copy_whole_file(host::Handle from, const host::FileInfo& like, NewFile& to, std::uint64_t& copied);

}  // namespace reconv
