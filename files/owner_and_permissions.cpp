#include "files/owner_and_permissions.hpp"

#include <cstdint>

#include "host/file_primitives.hpp"

namespace reconv::files {
namespace {

constexpr std::uint32_t kGroupBits = 070;

}  // namespace

int adopt_owner_and_permissions(host::Handle file, const host::FileInfo& like, host::Handle like_file) noexcept {
    std::uint32_t bits = like.permissions & 0777;
    // A refused group leaves this process's own: the group's bits then must not reach
    // whatever group that is.
    bool group_kept = true;
    if (const int code = host::primitive::give_owner(file, like, group_kept)) return code;
    if (!group_kept) bits &= ~kGroupBits;
    // The list comes before the bits open the file to anyone, so that no entry of a list it
    // should not carry (its directory's default) ever grants a thing.
    if (like_file != host::kNoHandle) {
        // The list goes with the group it was written for: given to another group, its
        // entries would grant that group what the data file's group had.
        bool list_refused = false;
        const int code = group_kept ? host::primitive::copy_access_list(like_file, file, list_refused)
                                    : host::primitive::drop_access_list(file);
        if (code != 0) return code;
        // Those the list named lose their access, and the group's bits go as well, as where
        // the group cannot be kept.
        if (list_refused) bits &= ~kGroupBits;
    }
    // A file this run did not create may belong to someone else: its bits stay as they were.
    return host::primitive::give_permissions(file, bits);
}

}  // namespace reconv::files
