// A new directory on a path the operator gave (the backup of --backup): its parent reached
// by the trusted walk of the data directory's path, the directory made in the parent so
// reached and never through a link under its name, and what a dry run predicts of it.
#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/file_primitives.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"

namespace reconv::files {

namespace primitive = host::primitive;

namespace {

// `path` as the directory that holds its last component, and that component; false where
// it ends in no name that a directory could be made under (a root, ".", "..").
bool split_last(const std::string& path, std::string& parent, std::string& name) {
    const std::size_t root = primitive::root_length(path);
    std::size_t end = path.size();
    while (end > root && host::is_separator(path[end - 1])) --end;
    std::size_t start = end;
    while (start > root && !host::is_separator(path[start - 1])) --start;
    name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    parent = start > 0 ? path.substr(0, start) : std::string(".");
    return true;
}

// The walk to where `path` is to be made: its parent, opened as open_directory_path()
// opens a directory, and its last component, under which nothing stands yet.
int walk_to_new_entry(const std::string& path, host::OwnedHandle& parent, std::string& name,
                      std::string* refused_link) {
    std::string parent_path;
    if (!split_last(path, parent_path, name)) return host::kFileExists;
    if (const int code = open_directory_path(parent_path, parent.receive(), refused_link)) return code;
    host::Entry there;
    const int code = host::look(parent.get(), name, false, there);
    if (code == 0) return host::kFileExists;
    return nothing_there(code) ? 0 : code;
}

// The directory just made as `name` of `parent`, opened as itself: a link or another
// account's directory that took its name meanwhile is not it.
int open_made_directory(host::Handle parent, std::string_view name, host::Handle& directory) noexcept {
    host::OwnedHandle made;
    bool is_link = false;
    if (const int code = primitive::open_step(parent, name, true, made.receive(), is_link)) return code;
    if (is_link) return host::kAccessDenied;
    host::Entry seen;
    if (const int code = host::look(made.get(), seen)) return code;
    if (seen.kind != host::Kind::directory || seen.info.owner != primitive::account()) return host::kAccessDenied;
    directory = made.release();
    return 0;
}

}  // namespace

int make_directory_path(const std::string& path, host::Handle& directory, std::string* refused_link) noexcept {
    directory = host::kNoHandle;
    try {
        host::OwnedHandle parent;
        std::string name;
        if (const int code = walk_to_new_entry(path, parent, name, refused_link)) return code;
        if (const int code = host::make_private_directory(parent.get(), name)) return code;
        // Its entry is durable before anything is kept in it: a power cut must not take it,
        // and what it holds with it.
        if (const int code = host::sync_directory(parent.get())) return code;
        return open_made_directory(parent.get(), name, directory);
    } catch (...) {
        return host::kNotEnoughMemory;
    }
}

int directory_creation_refused(const std::string& path, std::string* refused_link) noexcept {
    try {
        host::OwnedHandle parent;
        std::string name;
        if (const int code = walk_to_new_entry(path, parent, name, refused_link)) return code;
        return primitive::directory_refusal(parent.get());
    } catch (...) {
        return host::kNotEnoughMemory;
    }
}

}  // namespace reconv::files
