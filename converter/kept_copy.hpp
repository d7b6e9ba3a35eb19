// A durable copy of a whole file, for the old files kept aside and for the way back: what
// the copy holds is on stable storage, with the original's owner, permission bits, access
// list and times, before the caller lets anything depend on it.
#pragma once

#include "host/host.hpp"

namespace reconv {

// Copies `from`, open at its start, into the new empty file `to` and makes the copy
// durable; `like` is what the host told of `from` when it was opened. 0, or the platform
// code of the step that failed. `to` stays the caller's to close.
int copy_durably(host::Handle from, const host::FileInfo& like, host::Handle to);

}  // namespace reconv
