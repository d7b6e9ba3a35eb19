#include "verify/checked_directory.hpp"

#include "host/host.hpp"

namespace reconv::verify {

namespace {

DataDirectory opened(const std::string& path) {
    DataDirectory dir{host::with_trailing_separator(path)};
    if (host::open_directory(path, dir.handle) != 0) dir.handle = host::kNoHandle;
    return dir;
}

}  // namespace

CheckedDirectory::CheckedDirectory(const std::string& path) : dir_(opened(path)), entries_(dir_) {}

CheckedDirectory::~CheckedDirectory() {
    if (dir_.handle != host::kNoHandle) host::close(dir_.handle);
}

DataFileEntry CheckedDirectory::data_file(const DataFileKind& kind) const {
    // The data file as the programs read it: only a regular file stands for the name.
    NameChoice choice = entries_.choose(kind.data_name, Acceptance::regular_file);
    return {dir_.text + choice.name, std::move(choice.candidates)};
}

}  // namespace reconv::verify
