// The spelling on disk of the fixed names the programs use. The old platform's file
// systems matched names without regard to ASCII letter case, and installations copied
// from them arrive in lower or mixed case: an entry spelled exactly as the program spells
// the name wins; otherwise a single entry that differs only in case is used under its own
// spelling; several such entries make the name ambiguous, and the file is passed over
// ("GRPFILE.VDX is ambiguous: GrpFile.Vdx, grpfile.vdx"), nothing written for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/directory_search.hpp"
#include "program/data_dir.hpp"

namespace reconv {

// Which entries can stand for a name: those the program's open of it would accept.
enum class Acceptance {
    regular_file,  // a file to read: a regular file, also through a symbolic link
    replaceable,   // a file to create: anything but a directory, which the creation removes
    any_entry,     // what the way back finds kept: an entry of any kind, told as what it is
};

struct NameChoice {
    std::string name;                     // the spelling to use: on disk, or the program's own
    std::vector<std::string> candidates;  // when ambiguous: every spelling found, in byte order
    bool ambiguous() const noexcept { return !candidates.empty(); }
};

// The entries of a directory as one listing found them: only those that could stand for a
// name of the programs (each kind's data file, value file, temporary file and digest
// file, and a value file's edited copies, in any letter case) are kept, so that however
// many others the directory holds, they cost the listing and nothing after it. Only those
// names are asked for.
class DirectoryEntries {
public:
    // Lists `dir`.
    explicit DirectoryEntries(const DataDirectory& dir);
    // Takes the entries of `dir` as `listed` gave them, whole.
    DirectoryEntries(const DataDirectory& dir, files::Listing listed);

    NameChoice choose(std::string_view wanted, Acceptance acceptance) const;
    // Whether an entry was listed under `name` exactly, or in any letter case.
    bool holds(std::string_view name) const;
    bool holds_in_any_case(std::string_view name) const;

    // The files that data files' names of the directory (any kind's, in any letter case)
    // lead to through symbolic links: no file the programs make may take the place of one,
    // whichever data file is being worked on.
    std::vector<host::FileInfo> data_files_behind_links() const;

private:
    // Keeps only the entries that could stand for a name of the programs.
    void drop_unrelated();

    host::Handle handle_;
    std::vector<std::string> names_;
    std::vector<std::string> links_;  // the entries that are, or may be, symbolic links
};

}  // namespace reconv
