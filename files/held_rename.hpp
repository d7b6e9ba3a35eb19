// Moving an existing file that a step has open to a name of its own, as one step that
// holds to the file it read: the entry moved is that file with nothing of it changed
// since it was looked at, no entry already under the new name is ever replaced, and the
// new name is looked at after the move.
#pragma once

#include <string_view>

#include "host/host.hpp"

namespace reconv::files {

// Renames the entry `from` of `directory` to `to` where it is the file that was `as` when
// it was opened, nothing of it changed since, and nothing stands under `to`. Returns 0
// once `to` holds it; kFileExists where `to` is taken, kSharingViolation where `from` no
// longer is that file as it was (nothing is moved), or the code of a failed look or
// rename. `moved` says whether the rename was made: after it, a failed look, or another
// file found under `to`, gives its code with the file no longer under `from`.
int rename_held(host::Handle directory, std::string_view from, const host::FileInfo& as, std::string_view to,
                bool& moved) noexcept;

}  // namespace reconv::files
