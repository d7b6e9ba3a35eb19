// The file a break signal removes: the one file that is not yet whole under its name; and
// the program's last word on every break signal that ends it.
#pragma once

#include <string_view>

#include "host/host.hpp"

namespace reconv::files {

// A break signal that comes while the program is writing a file that is not yet whole
// under its name (not held, so before its last step) removes that file, then says so
// through `reporter`, then ends the program by the signal as it would have. A break
// signal that the program's parent ignored stays ignored.
//
// `reporter` is told whether the file is still there: its removal was refused, or it
// could not be looked at. Another entry that has taken its name is never removed. It
// runs in a signal handler (on Windows on a thread of the system's own) and must only
// use async-signal-safe calls.
using BreakReporter = void (*)(bool file_left) noexcept;
// Records the file `file` (as host::file_info() told it), made as `name` in `directory`,
// as the one a break signal removes; it replaces any recorded before. False where the host
// cannot record it (a name past the host's limit): a break signal then leaves it.
bool remove_on_break(host::Handle directory, std::string_view name, const host::FileInfo& file,
                     BreakReporter reporter) noexcept;
// Nothing is removed on a break from now on.
void keep_on_break() noexcept;

// What every break signal that ends the program says last, after the file's removal and
// its reporter, whether a file was recorded or not (the report's object for the run). The
// same rules as for the reporter hold. Given on the main thread, before any file is
// recorded.
using BreakEnd = void (*)() noexcept;
void end_breaks_with(BreakEnd last_word) noexcept;

}  // namespace reconv::files
