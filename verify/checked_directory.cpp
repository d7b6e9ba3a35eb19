/*
 * Holds a directory handle and the entries built from it, and looks up data-file and value-file
 * names among those entries. A lookup gives the spelling to use, which open then takes relative to
 * the held handle, not through the path text.
 */
#include "verify/checked_directory.hpp"

#include "host/host.hpp"

namespace reconv::verify {

// release() passes ownership to dir_, so the destructor has to close the handle; entries_ is built
// from dir_ and must stay declared after it.
CheckedDirectory::CheckedDirectory(const std::string& path, host::OwnedHandle directory, int open_code)
    : open_code_(open_code), dir_{host::with_trailing_separator(path), directory.release()}, entries_(dir_) {}

CheckedDirectory::~CheckedDirectory() {
    if (dir_.handle != host::kNoHandle) host::close(dir_.handle);
}

DataFileEntry CheckedDirectory::entry(std::string_view wanted) const {
    // As the programs read a file: only a regular file stands for the name.
    NameChoice choice = entries_.choose(wanted, Acceptance::regular_file);
    // Joined first, because the next statement moves choice.name away.
    std::string path = dir_.text + choice.name;
    return {std::move(choice.name), std::move(path), std::move(choice.candidates)};
}

DataFileEntry CheckedDirectory::data_file(const DataFileKind& kind) const { return entry(kind.data_name); }

DataFileEntry CheckedDirectory::value_file(const DataFileKind& kind) const { return entry(kind.value_name); }

OpenedDataFile CheckedDirectory::open(const DataFileEntry& entry) const {
    return OpenedDataFile(dir_.handle, open_code_, entry.name);
}

}  // namespace reconv::verify
