#include "common/data_dir.hpp"

#include "common/host.hpp"

namespace reconv {

std::string resolve_data_dir() {
    // The whole value counts: a cut to a fixed width would name another directory.
    std::string dir = host::environment_value("VELDOR");
    if (!dir.empty()) {
        // One trailing separator goes before the search and comes back at the end, so the
        // value is found with or without it. The search does not insist on a directory.
        if (dir.back() == '/') dir.pop_back();
        if (!host::find_first(dir, host::kDirectoryMask).found) dir.clear();
    }
    if (dir.empty()) {
        if (host::find_first("*.VDX", host::kArchiveMask).found) {
            // A current directory the host cannot name is still the one just searched.
            dir = host::current_directory().value_or("./");
        } else {
            dir = host::program_directory();
        }
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace reconv
