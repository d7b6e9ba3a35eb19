// One of the two directories that reconv-verify compares, opened and listed once as the
// programs open and list the data directory, so that every data file is found under the
// spelling they would have used: the exact spelling first, else the one entry that
// differs from it only in letter case; several such entries make the name ambiguous.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/owned_handle.hpp"
#include "program/data_dir.hpp"
#include "program/file_names.hpp"
#include "records/data_files.hpp"
#include "verify/data_file_reading.hpp"

namespace reconv::verify {

struct DataFileEntry {
    std::string name;                     // the spelling to use
    std::string path;                     // the directory and that spelling, for the lines
    std::vector<std::string> candidates;  // when ambiguous: every spelling found, in byte order
    bool ambiguous() const noexcept { return !candidates.empty(); }
};

class CheckedDirectory {
public:
    // `path` as the user gave it, with or without a trailing separator, and the directory
    // its walk opened (files/path_walk.hpp), or where that did not open, the walk's code:
    // a directory that does not open gives every file its refusal.
    CheckedDirectory(const std::string& path, host::OwnedHandle directory, int open_code);
    ~CheckedDirectory();
    CheckedDirectory(const CheckedDirectory&) = delete;
    CheckedDirectory& operator=(const CheckedDirectory&) = delete;

    DataFileEntry data_file(const DataFileKind& kind) const;
    // The kind's value file, found as the converter finds it.
    DataFileEntry value_file(const DataFileKind& kind) const;
    // The entry's file, opened anew for one reading from its start.
    OpenedDataFile open(const DataFileEntry& entry) const;
    // The directory's own handle; host::kNoHandle where it did not open.
    host::Handle handle() const noexcept { return dir_.handle; }

private:
    DataFileEntry entry(std::string_view wanted) const;

    int open_code_ = 0;  // before dir_: its opening sets it
    DataDirectory dir_;
    DirectoryEntries entries_;
};

}  // namespace reconv::verify
