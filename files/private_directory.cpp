/*
 * Splits the path at its last separator, walks the way before it, and makes the last name inside
 * the directory handle that walk returns.
 */
#include "files/private_directory.hpp"

#include "files/path_walk.hpp"
#include "host/file_primitives.hpp"
#include "host/platform_codes.hpp"

namespace reconv::files {

int make_private_directory(const std::string& path) {
    const std::string whole = host::without_trailing_separator(path);
    std::size_t last = whole.size();
    while (last > 0 && !host::is_separator(whole[last - 1])) --last;
    const std::string name = whole.substr(last);
    if (name.empty()) return host::kFileExists;  // a root is there already
    const Walk way = walk_path(host::kNoHandle, last == 0 ? std::string(".") : whole.substr(0, last));
    if (way.end == Walk::End::directory) return host::primitive::make_directory(way.directory.get(), name);
    // A way that ends at a file carries code 0, which would pass for success.
    return way.end == Walk::End::other ? int{host::kPathNotFound} : way.code;
}

}  // namespace reconv::files
