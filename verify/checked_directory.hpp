// One of the two directories that reconv-verify compares, opened and listed once as the
// programs open and list the data directory, so that every data file is found under the
// spelling they would have used: the exact spelling first, else the one entry that
// differs from it only in letter case; several such entries make the name ambiguous.
#pragma once

#include <string>
#include <vector>

#include "program/data_dir.hpp"
#include "program/file_names.hpp"
#include "records/data_files.hpp"

namespace reconv::verify {

struct DataFileEntry {
    std::string path;                     // the directory and the spelling to use
    std::vector<std::string> candidates;  // when ambiguous: every spelling found, in byte order
    bool ambiguous() const noexcept { return !candidates.empty(); }
};

class CheckedDirectory {
public:
    // `path` as the user gave it, with or without a trailing separator. A directory that
    // cannot be listed still finds the names spelled as the programs spell them.
    explicit CheckedDirectory(const std::string& path);
    ~CheckedDirectory();
    CheckedDirectory(const CheckedDirectory&) = delete;
    CheckedDirectory& operator=(const CheckedDirectory&) = delete;

    DataFileEntry data_file(const DataFileKind& kind) const;

private:
    DataDirectory dir_;
    DirectoryEntries entries_;
};

}  // namespace reconv::verify
