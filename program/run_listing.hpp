// One listing of a directory for a whole run, matched against every name the run asks
// for: the data directory's for the three data files, the backup directory's for the
// restore. However many unrelated entries a directory holds, a run lists it once.
//
// Why a listing older than the file being worked on is safe: the listing only chooses a
// spelling. What the run then does with a name rests on a look at the entry itself, made
// when it is used: the trusted open of a file to read, the creation rules of a file to
// make, the look at each spelling that differs in case before it counts. An entry removed,
// replaced or renamed since the listing is met as it is now; one added since under the
// program's own spelling is found by that look. What an older listing can miss is an
// entry added since under another spelling, and of that it may cost only this:
//   - a name the listing holds no entry for, of a file to read: the file would be told
//     missing while it is there. Such a name is looked for in a new listing first, unless
//     the listing was taken for this very data file (as the per-file listings were), so
//     that nothing is told missing that a listing at the file's turn would have found. It
//     costs a listing only where a file is missing; a directory's change time could spare
//     it only in a dry run, as the run's own files move it, and cannot be trusted within
//     the clock's tick of the listing.
//   - a name the listing holds an entry for: a spelling added since beside it goes
//     unseen, as one added just after a per-file listing did. The file chosen is then
//     the one the listing found, looked at as it is now; the other is left untouched, and
//     the next run sees both.
//   - a name of a file to make: the new file is made under the spelling chosen, by the
//     creation rules, which never write through what stands there; an entry under another
//     spelling is left as it is.
//   - a link under a data file's name, planted since, whose file a new file could take the
//     place of: not in the keep list, as for a link planted just after a per-file listing.
// The run's own renames and removals change only the names of the data file in hand,
// which no later file's step asks for.
#pragma once

#include <optional>
#include <string_view>

#include "host/host.hpp"
#include "program/file_names.hpp"
#include "records/data_files.hpp"

namespace reconv {

class RunListing {
public:
    // Lists nothing yet: the directory is listed when a name is first asked for, by the
    // first data file's step (or before it, by entries()).
    explicit RunListing(const DataDirectory& dir) noexcept : dir_(dir) {}

    // The spelling of `wanted` for the step of the data file `asking`, as
    // DirectoryEntries::choose() gives it; lists the directory again first where the
    // listing was not taken for that file and holds no entry for a name to read.
    NameChoice choose(std::string_view wanted, Acceptance acceptance, const DataFileKind& asking);
    // The entries as listed, for a question of the whole directory, asked once (whether it
    // holds any data file) or of the links in it (the keep list).
    const DirectoryEntries& entries();

private:
    void list(const DataFileKind* asking);

    DataDirectory dir_;
    std::optional<DirectoryEntries> entries_;
    const DataFileKind* listed_for_ = nullptr;  // the data file whose step it was listed in
};

}  // namespace reconv
