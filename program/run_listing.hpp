// One listing of a directory for a whole run, matched against every name the run asks
// for: the data directory's for the three data files (the search that found the current
// directory holding one lists it for the run), the backup directory's for the restore.
// However many unrelated entries a directory holds, a run lists it once.
//
// Why a listing older than the file being worked on is safe: the listing only chooses a
// spelling. What the run then does with a name rests on a look at the entry itself when
// it is used: the trusted open of a file to read, the creation rules of a file to make,
// the look at each other spelling before it counts. An entry removed, replaced or renamed
// since the listing is met as it is then; one added since under the spelling chosen is
// found by that look. What an older listing can miss is an entry under another spelling,
// and that may cost only this:
//   - a name the listing holds no entry for, of a file to read: the file would be told
//     missing while it is there. Such a name is looked for in a new listing first, unless
//     the listing was taken in this very data file's step, so that nothing is told
//     missing that a listing at the file's turn would have found. That costs a listing
//     only where a file is missing. The directory's change time could spare it only where
//     the run changes nothing there, and tells nothing of a change within the clock's tick
//     of the listing.
//   - a name the listing holds an entry for: a spelling added since goes unseen, and
//     where the program's own spelling won over another and is removed since, the file is
//     told missing; both as where that happened just after a per-file listing. Nothing is
//     written for a file so missed, and the next run sees the directory as it is.
//   - a name of a file to make: the new file is made under the spelling chosen, by the
//     creation rules, which never write through what stands there; an entry under another
//     spelling is left as it is. Where what stands there must be kept first (a value file
//     edited by hand, which the scan keeps aside), a look at the name tells whether one
//     stands there, and the name it is kept under is chosen from a listing taken in the
//     file's own step: the older listing alone never decides that nothing is there to keep.
//   - a link planted since under a data file's name: not in the keep list, as one planted
//     just after a per-file listing.
// The run's own changes are to the names of the data file in hand, whose spellings no
// later file's step chooses.
#pragma once

#include <optional>
#include <string_view>

#include "files/directory_search.hpp"
#include "host/host.hpp"
#include "program/file_names.hpp"
#include "records/data_files.hpp"

namespace reconv {

class RunListing {
public:
    // Lists nothing yet: the directory is listed when a name is first asked for, by the
    // first data file's step (or before it, by entries()). `listed`, where given, is a whole
    // listing of it taken before the run (the search that chose the current directory):
    // the run's listing, older than every data file's step.
    explicit RunListing(const DataDirectory& dir, std::optional<files::Listing> listed = std::nullopt);

    // The spelling of `wanted` for the step of the data file `asking`, as
    // DirectoryEntries::choose() gives it; lists the directory again first where the
    // listing was not taken for that file and holds no entry for a name to read.
    NameChoice choose(std::string_view wanted, Acceptance acceptance, const DataFileKind& asking);
    // Whether an entry stands under `name`, for the step of the data file `asking`: the
    // listing's answer where it holds one or was taken in that step; else a look at the
    // name itself, whose failure counts as an entry (for the caller's own look to tell).
    bool holds(std::string_view name, const DataFileKind& asking);
    // Whether an entry stands under `name` in any letter case, for that step: from a
    // listing taken in it, the directory listed again first where the run's is older. Only
    // a listing sees the other spellings, and this is asked only of a name to be taken
    // (the value file's edited copy), never on the way of every run.
    bool holds_in_any_case(std::string_view name, const DataFileKind& asking);
    // The entries as listed, for a question of the whole directory, asked once (whether it
    // holds any data file) or of the links in it (the keep list).
    const DirectoryEntries& entries();

private:
    void list(const DataFileKind* asking);
    bool entry_there(std::string_view name) const;

    DataDirectory dir_;
    std::optional<DirectoryEntries> entries_;
    const DataFileKind* listed_for_ = nullptr;  // the data file whose step it was listed in
};

}  // namespace reconv
