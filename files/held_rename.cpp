/*
 * Moves an entry within one directory by looking at both names, renaming, then looking again at
 * the new name.
 */
#include "files/held_rename.hpp"

#include "files/nothing_there.hpp"
#include "host/platform_codes.hpp"

namespace reconv::files {

int rename_held(host::Handle directory, std::string_view from, const host::FileInfo& as, std::string_view to,
                bool& moved) noexcept {
    moved = false;
    host::FileInfo entry;
    // A look that succeeds gives 0: the name is taken. Only a nothing-there code lets the move go
    // on.
    if (const int code = host::entry_info(directory, to, entry); !nothing_there(code))
        return code == 0 ? host::kFileExists : code;
    if (const int code = host::entry_info(directory, from, entry)) return code;
    if (!entry.unchanged_since(as)) return host::kSharingViolation;
    if (const int code = host::rename_replace(directory, from, to)) return code;
    // Set before the last look, so that a failure there still tells the caller the rename was
    // made.
    moved = true;
    // The rename moves the file's time of change and nothing else.
    if (const int code = host::entry_info(directory, to, entry)) return code;
    return entry.same_content_as(as) ? 0 : host::kSharingViolation;
}

}  // namespace reconv::files
