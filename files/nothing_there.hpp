// What a failed look means: the one home of the platform codes that say only that nothing
// is there. Any other failure (a refused search, a file system that does not answer) tells
// nothing of the name, and is told as itself.
#pragma once

#include "host/platform_codes.hpp"

namespace reconv::files {

// A name of an open directory names nothing usable: no such entry, or a way through a
// component that is no directory; on POSIX hosts also a link that leads round in a loop,
// which the host gives the code of a way through a file.
constexpr bool nothing_there(int code) noexcept { return code == host::kFileNotFound || code == host::kPathNotFound; }

// A path the operator gave names nothing: as a name does, and also where it holds a name
// that no entry can have (too long, not a name the host takes, no such drive). A loop of
// links on its way (`looped`) is a failure of its own: the path may name a directory.
constexpr bool path_names_nothing(int code, bool looped) noexcept {
    if (looped) return false;
    return nothing_there(code) || code == host::kInvalidName || code == host::kFileNameTooLong ||
           code == host::kInvalidDrive;
}

}  // namespace reconv::files
