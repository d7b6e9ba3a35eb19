// The keep list and the new file: a new file is made under its name only where nothing
// it would take along is one of the files to keep (a data file's only name), the rewrite
// where the directory keeps the old entry, and what a dry run predicts of it and of its
// rename over the data file.
#include <algorithm>

#include "files/file_rules.hpp"
#include "host/file_primitives.hpp"
#include "host/platform_codes.hpp"

namespace reconv::files {

using host::Entry;
using host::FileInfo;
using host::Handle;
using host::Kind;
using host::kNoHandle;
namespace primitive = host::primitive;

namespace {

// The existing file under `name`, emptied for a new content: only a regular file with a
// single link, and none of `keep`, is taken. Used where the directory keeps the old entry.
int rewrite_existing(Handle directory, std::string_view name, Handle& file, std::span<const FileInfo> keep) noexcept {
    Handle fd = kNoHandle;
    if (const int code = primitive::open_to_rewrite(directory, name, fd)) return code;
    Entry entry;
    int code = host::look(fd, entry);
    if (code == 0 && (entry.kind != Kind::regular_file || entry.info.links != 1 || one_of(entry.info, keep)))
        code = host::kAccessDenied;
    if (code == 0) code = primitive::empty_file(fd);
    if (code != 0) {
        host::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

// Whether `entry` is the only name of one of `keep`: removed, it would take that file along.
bool only_name_of_kept(const Entry& entry, std::span<const FileInfo> keep) noexcept {
    return entry.info.links == 1 && one_of(entry.info, keep);
}

// Whether removing `there` would fail, told from what the host records about it.
bool removal_kept(const Entry& there, const primitive::RemovalGuards& guards) noexcept {
    if (guards.entry_fixed || guards.directory_keeps_entries) return true;
    const std::uint32_t me = primitive::account();
    return guards.owners_only && !guards.above_owners && there.info.owner != me && guards.directory_owner != me;
}

}  // namespace

bool one_of(const FileInfo& file, std::span<const FileInfo> files) noexcept {
    return std::any_of(files.begin(), files.end(), [&](const FileInfo& f) { return file.same_file(f); });
}

int create_new(Handle directory, std::string_view name, Handle& file, std::span<const FileInfo> keep,
               bool rewrite_where_kept) noexcept {
    file = kNoHandle;
    // A data file reached through a link to this name would go with it.
    Entry there;
    if (!keep.empty() && host::look(directory, name, false, there) == 0 && only_name_of_kept(there, keep))
        return host::kAccessDenied;
    // Whatever stands under the name goes first: a planted link or another account's file
    // is never written through, only replaced. A directory stays, and the creation fails.
    const primitive::Removal removal = primitive::remove_entry(directory, name);
    bool name_taken = false;
    const int code = primitive::create_exclusive(directory, name, file, name_taken);
    if (code == 0 || !name_taken) return code;
    if (removal == primitive::Removal::kept_by_directory && rewrite_where_kept && !keep.empty())
        return rewrite_existing(directory, name, file, keep);
    return host::kAccessDenied;  // something stands there that this run may not replace
}

int creation_refused(Handle directory, std::string_view name, std::span<const FileInfo> keep) noexcept {
    Entry there;
    if (host::look(directory, name, false, there) == 0) {
        if (there.kind == Kind::directory) return host::kAccessDenied;
        if (only_name_of_kept(there, keep)) return host::kAccessDenied;
        // An entry the directory keeps cannot make way for the new file.
        primitive::RemovalGuards guards;
        if (primitive::removal_guards(directory, name, guards) == 0 && removal_kept(there, guards))
            return host::kAccessDenied;
    }
    return primitive::directory_refusal(directory);
}

bool replacement_refused(Handle directory, std::string_view name) noexcept {
    Entry there;
    primitive::RemovalGuards guards;
    return host::look(directory, name, false, there) == 0 && primitive::removal_guards(directory, name, guards) == 0 &&
           removal_kept(there, guards);
}

}  // namespace reconv::files
