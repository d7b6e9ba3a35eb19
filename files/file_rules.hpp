// The rules that decide what the programs may open, create, keep and replace in a data
// directory, written once for every host above its file calls (host/file_primitives.hpp):
// the opens along links of trusted owners, on the one walk of a path (path_walk.hpp), and
// the names no link may lead to (trusted_links.cpp); the files to keep, the rewrite where
// the directory keeps an entry, and what a dry run predicts (keep_list.cpp); a new
// directory made where the walk to its parent led (new_directory.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace reconv::files {

// What an open does with a symbolic link under the name it is given.
enum class Links {
    // Followed only where each link of the way belongs to this account, or to the owner of
    // the file it leads to where that owner may search every directory the link's path
    // passes: a link planted by another account never makes this one read what that
    // account may not. Hosts whose links have no owners follow none.
    of_trusted_owners,
    never,  // a link does not open
};

struct OpenRules {
    Links links = Links::of_trusted_owners;
    // Names of the same directory that no link of the way may lead to, in any letter case:
    // the files the programs write there, which must never be read as another one.
    std::span<const std::string_view> not_through{};
    // Where given, the file must be one the programs wrote for this installation: no name
    // but this one (a hard link another account made would read another's file), and this
    // account's own or this owner's. A host that tells no owners gives every file this
    // account's: there the number of names alone decides.
    std::optional<std::uint32_t> sole_file_of{};
    // Where given, the file must be this account's own or this owner's, whatever names it
    // has (`refusal` tells another owner's, as for sole_file_of).
    std::optional<std::uint32_t> owned_by{};
};

// An owner that no file has: the id the hosts keep for "nobody asked".
inline constexpr std::uint32_t kNoAccount = 0xFFFFFFFFu;

// Why an open with `sole_file_of` refused a regular file, and what it found.
struct SoleFileRefusal {
    enum class Why { none, more_names, other_owner };
    Why why = Why::none;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
};

// Opens an existing regular file; never blocks, and never opens anything else under the
// name as such: a directory, FIFO, device or socket does not open (kAccessDenied), nor
// does a link that `rules` refuse, nor a file that is not the sole file they ask for
// (`refusal`, when given, says why), of which not a byte is read. `info`, when given,
// receives the file's, as it was when it was opened.
int open_existing(host::Handle directory, std::string_view name, host::Access access, host::Handle& file,
                  host::FileInfo* info = nullptr, const OpenRules& rules = {},
                  SoleFileRefusal* refusal = nullptr) noexcept;

// Weighs the links under `name`, where it is one, by `rules` before anything else is
// learnt of a file through them: `refused` for every refused way alike, whether it leads
// to a file, to nothing, or where no look gets through, so that a file's presence and
// size are never told on a refused way. A way of this account's own links is not weighed
// further: what it leads to is looked up as any name is. Returns 0, or the code of a
// look at the name itself that failed otherwise than for want of an entry.
int weigh_links(host::Handle directory, std::string_view name, const OpenRules& rules, bool& refused) noexcept;

// Opens the directory that `path` names, for reading, by the walk of path_walk.hpp: each
// symbolic link of the way (in the path and in the paths its links hold) is followed only
// where it is trusted as a data file's links are, by this account or by the owner of the
// directory it leads to who may search its way, and what opens is the directory that was
// walked to, no link swapped in between. A path of any length. A link refused gives kAccessDenied and its
// name, as the walk reached it, in `refused_link` (empty on any other answer); any other
// failed step gives its code, as a path that leads nowhere or through a file does
// (kFileNotFound, kPathNotFound).
int open_directory_path(const std::string& path, host::Handle& directory, std::string* refused_link = nullptr) noexcept;

// Makes the directory that `path` names, new and this account's alone, and opens it for
// reading: its parent is reached as open_directory_path() walks (a link refused there
// gives kAccessDenied and its name in `refused_link`, and nothing is made), the directory
// is made in the parent so reached, never through a link (host::make_private_directory),
// its entry made durable, and it is opened as itself. kFileExists where something stands
// under its name already (a link too, which is never followed), or where the path ends in
// no name to make (a root, "." or ".."). Once made, what opens under the name must be a
// directory of this account's: one put in its place meanwhile gives kAccessDenied.
int make_directory_path(const std::string& path, host::Handle& directory, std::string* refused_link = nullptr) noexcept;
// What make_directory_path() of `path` would answer, told without making anything, for a
// dry run: the walk to its parent, kFileExists where something stands under its name, the
// refusal the parent's permissions give this process (not writable, a read-only mount);
// else 0.
int directory_creation_refused(const std::string& path, std::string* refused_link = nullptr) noexcept;

// Creates `name` as a new regular file that only this run has opened, for reading and
// writing, readable by its owner alone: whatever stands under the name (a link, a stale
// file, never a directory) is removed first, and a link is never followed. The files of
// `keep` (the data files) are never removed: a name that is the only link of one does not
// open (kAccessDenied). With `rewrite_where_kept`: where the directory does not let the
// old entry be removed, an existing regular file with one link that is none of `keep` is
// opened and emptied instead. Anything else under the name does not open (kAccessDenied).
int create_new(host::Handle directory, std::string_view name, host::Handle& file,
               std::span<const host::FileInfo> keep = {}, bool rewrite_where_kept = false) noexcept;

// What create_new() of `name` would answer, told without making anything, for a dry run:
// kAccessDenied where a directory or the only link of one of `keep` stands under the
// name, or an entry that this process could not remove (another account's in a directory
// with the sticky bit, an immutable or append-only one, one in an append-only directory,
// a read-only one where the host's removal honours that); the refusal the directory's
// permissions give this process (not writable, a read-only mount); else 0. Hosts that
// cannot tell from permissions say 0 there. It predicts create_new() without
// `rewrite_where_kept`.
int creation_refused(host::Handle directory, std::string_view name, std::span<const host::FileInfo> keep) noexcept;

// Whether a new file put in the place of the entry `name` of `directory` by a rename would
// be refused by the directory's rules, told without trying, for a dry run: the rename
// removes the entry, which this process cannot where create_new() could not remove it
// (another account's in a directory with the sticky bit that is not this account's
// either, an immutable or append-only one, one in an append-only directory).
bool replacement_refused(host::Handle directory, std::string_view name) noexcept;

// Whether `file` is one of `files`.
bool one_of(const host::FileInfo& file, std::span<const host::FileInfo> files) noexcept;

}  // namespace reconv::files
