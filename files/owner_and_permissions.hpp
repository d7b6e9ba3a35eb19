// The owners and permissions a new file is given in the place of the one it replaces.
#pragma once

#include "host/host.hpp"

namespace reconv::files {

// Gives `file` the owner, group and permission bits of `like`, and the access list of the
// open file `like_file` where it has one, as far as the host and its file system let this
// process: where the owner or group cannot be kept (not root, not in the group, a file
// system that stores no owners) or the access list is refused, the group's bits are
// cleared rather than granted to another group or to the list's entries. Set-id and
// sticky bits are never carried.
int adopt_owner_and_permissions(host::Handle file, const host::FileInfo& like,
                                host::Handle like_file = host::kNoHandle) noexcept;

}  // namespace reconv::files
