#include "files/entry_kind.hpp"

#include "files/nothing_there.hpp"

namespace reconv::files {

EntryType entry_type(host::Handle directory, std::string_view name, bool follow_links, int* failure) noexcept {
    if (failure != nullptr) *failure = 0;
    host::Entry entry;
    if (const int code = host::look(directory, name, follow_links, entry)) {
        if (failure != nullptr && !nothing_there(code)) *failure = code;
        return EntryType::none;
    }
    switch (entry.kind) {
        case host::Kind::regular_file: return EntryType::regular_file;
        case host::Kind::directory: return EntryType::directory;
        default: return EntryType::other;
    }
}

PathKind path_kind(const std::string& path, int* failure) {
    if (failure != nullptr) *failure = 0;
    if (path.empty()) return PathKind::missing;
    host::Entry entry;
    bool looped = false;
    if (const int code = host::look_at_path(path, entry, &looped)) {
        if (failure != nullptr && !path_names_nothing(code, looped)) *failure = code;
        return PathKind::missing;
    }
    return entry.kind == host::Kind::directory ? PathKind::directory : PathKind::other;
}

}  // namespace reconv::files
