#include "files/entry_kind.hpp"

#include "files/nothing_there.hpp"
#include "files/path_walk.hpp"
#include "host/file_primitives.hpp"
#include "host/platform_codes.hpp"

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
    const Walk way = walk_path(host::kNoHandle, path);
    switch (way.end) {
        case Walk::End::directory:
        case Walk::End::not_opened: return PathKind::directory;  // one it may not pass through is one too
        case Walk::End::other: return PathKind::other;
        case Walk::End::refused_link: return PathKind::refused_link;
        default: break;
    }
    if (failure != nullptr && !path_names_nothing(way.code, way.looped)) *failure = way.code;
    return PathKind::missing;
}

int make_private_directory(const std::string& path) {
    const std::string whole = host::without_trailing_separator(path);
    std::size_t last = whole.size();
    while (last > 0 && !host::is_separator(whole[last - 1])) --last;
    const std::string name = whole.substr(last);
    if (name.empty()) return host::kFileExists;  // a root is there already
    const Walk way = walk_path(host::kNoHandle, last == 0 ? std::string(".") : whole.substr(0, last));
    if (way.end == Walk::End::directory) return host::primitive::make_directory(way.directory.get(), name);
    return way.end == Walk::End::other ? int{host::kPathNotFound} : way.code;
}

}  // namespace reconv::files
