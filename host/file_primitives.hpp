// The narrow file calls beneath the rules of the files room (files/): each host writes
// these once, in its own terms, and decides nothing with them. What may be opened,
// created, kept or removed is the rules' alone; a host only looks (host.hpp's look),
// opens, creates, removes and gives owners as asked, and tells what it found. Every call
// answers with a platform code (0 for success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host.hpp"

namespace reconv::host::primitive {

// The account this process acts for, as the owners of files and links name it.
std::uint32_t account() noexcept;

// The most links followed one after the other, as the host's own limit has it.
inline constexpr int kMostLinks = 40;

// Whether the host's links say who set them.
enum class LinkOwners { recorded, none };

// The whole path a link holds, as a walk along links reads it.
struct LinkPath {
    static constexpr std::size_t kLongest = 4096;
    char text[kLongest];
    std::size_t size = 0;
    std::string_view path() const noexcept { return {text, size}; }
};

// The path that the link `name` of `at` holds. A host whose links have no owners answers
// `owners` none and reads nothing: a link there is never weighed, so never followed.
int read_link(Handle at, std::string_view name, LinkPath& link, LinkOwners& owners) noexcept;
// The entries of a directory's access list that tell who may search it (pass through it
// to a name in it): what each names and whether it grants the search. Who owns the
// directory and its permission bits are its look's (host.hpp).
struct SearchEntry {
    // A group is the directory's own or one named; other is the owner's entry, which the
    // bits tell, or one the host does not know.
    enum class Names { account, group, mask, others, other };
    Names names = Names::other;
    std::uint32_t id = 0;  // the account's, for an entry that names one
    bool search = false;
};
struct SearchList {
    static constexpr std::size_t kMost = 128;
    SearchEntry entries[kMost];
    std::size_t size = 0;
};
// What reading a directory's access list found.
enum class ListRead {
    read,
    none,        // it has none, or its file system or the host keeps none
    unreadable,  // its list could not be read, or is not one the host knows
};
// The access list of `directory`, its entries added to `list`, which comes empty. A host
// whose links name no owner, and are then never followed, tells none of it (unreadable).
ListRead read_search_list(Handle directory, SearchList& list) noexcept;

// How much of `path` names the root that it starts from (on POSIX hosts its leading
// separators; on a host with drives a drive or a share as well): 0 for a relative path.
std::size_t root_length(std::string_view path) noexcept;
// Where a walk along `path`, one component at a time, begins: the root that its first
// `root` characters name, or the current directory where `root` is 0, opened only to pass
// through.
int open_walk_start(std::string_view path, std::size_t root, Handle& start) noexcept;
// Opens the directory `name` of `at` as itself, never through a link: `for_reading` as the
// data directory is held, else only to pass through. Where a link stands under the name,
// nothing opens: `is_link` is set, and the answer is 0. What is no directory gives
// kPathNotFound, as a path through a file does.
int open_step(Handle at, std::string_view name, bool for_reading, Handle& next, bool& is_link) noexcept;

// Opens what stands under `name` (through its links with `follow`) only to look at it,
// before anything is read or written: a device or a FIFO is never opened as such. `entry`
// receives what the handle stands on. A host that has no such handle leaves `looked`
// kNoHandle and gives what the name held when it looked.
int open_to_look(Handle directory, std::string_view name, Access access, bool follow, Handle& looked,
                 Entry& entry) noexcept;
// Opens for `access` the very file `looked` stands on, without looking up a name again.
// `by_name` where the host cannot: the caller then opens the name once more.
int reopen(Handle& looked, Access access, Handle& file, bool& by_name) noexcept;
// Opens `name` for `access`, never blocking, never as a controlling terminal; a link only
// with `follow` (without, a link does not open: kAccessDenied).
int open_by_name(Handle directory, std::string_view name, Access access, bool follow, Handle& file) noexcept;

// What removing an entry did.
enum class Removal {
    removed,
    kept_by_directory,  // the directory's permissions (or a read-only mount) keep it
    not_removed,        // nothing there, a directory, or another failure
};
// Removes what stands under `name` as itself, a link and never what it leads to; never a
// directory.
Removal remove_entry(Handle directory, std::string_view name) noexcept;
// Creates `name` as a new regular file that only this handle has open, for reading and
// writing, as private as the host makes a new file (its owner alone on POSIX hosts), never
// through a link. `name_taken` when it fails
// because something stands under the name.
int create_exclusive(Handle directory, std::string_view name, Handle& file, bool& name_taken) noexcept;
// Opens the existing entry `name` for writing, never through a link and never blocking:
// what no content may be written into (a link, a FIFO without a reader, a directory)
// does not open (kAccessDenied).
int open_to_rewrite(Handle directory, std::string_view name, Handle& file) noexcept;
// Cuts the open file to no bytes.
int empty_file(Handle file) noexcept;
// What keeps this process from removing the entry `name` of `directory` beyond the
// directory's permissions, as the host records it on the entry and its directory: told
// without removing anything, for a dry run to weigh.
struct RemovalGuards {
    // No one may remove the entry: it is immutable or append-only, or read-only where the
    // host's removal honours that.
    bool entry_fixed = false;
    bool directory_keeps_entries = false;  // no entry is removed from it (append-only, immutable)
    // Only the entry's owner or the directory's may remove it (the sticky bit).
    bool owners_only = false;
    std::uint32_t directory_owner = 0;
    bool above_owners = false;  // this process may remove entries whoever owns them
};
int removal_guards(Handle directory, std::string_view name, RemovalGuards& guards) noexcept;
// The refusal this process meets adding or removing entries of `directory` (its
// permissions, a read-only mount); 0 where it meets none, or where the host cannot tell
// without trying.
int directory_refusal(Handle directory) noexcept;

// Gives `file` the owner and group of `like` where this process may; where the owner is
// refused, the group alone, and where that is refused too, `group_kept` is false: the
// file keeps this process's group. Windows gives the security descriptor kept of the
// file `like` was opened as, its access list with it, and keeps the group so far as the
// host lets it.
int give_owner(Handle file, const FileInfo& like, bool& group_kept) noexcept;
// The access list of `from` given to `file`, or where `from` has none, none: `refused`
// tells that `file`'s file system (or the host) refused it. A host whose access lists go
// with the owner (Windows), or that has none, does nothing.
int copy_access_list(Handle from, Handle file, bool& refused) noexcept;
// Takes from `file` any access list of its own, so that it means exactly what its bits say.
int drop_access_list(Handle file) noexcept;
// Gives `file` the nine permission bits `bits`; a refusal (a file system that stores none,
// a file of another owner) leaves them as they are. A host whose permissions are the
// security descriptor (Windows) leaves them too.
int give_permissions(Handle file, std::uint32_t bits) noexcept;

}  // namespace reconv::host::primitive
