/*
 * Sorts what one look at a name, or the walk of a whole path, found into a few kinds. Codes that
 * only mean nothing is there become a plain none or missing; other failures give the same kind,
 * told apart by `failure`.
 */
#include "files/entry_kind.hpp"

#include "files/nothing_there.hpp"
#include "files/path_walk.hpp"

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
        case host::Kind::link: return EntryType::link;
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
    // Ends not named above arrive here and answer missing. For a path that names nothing,
    // `failure` keeps the 0 set on entry.
    if (failure != nullptr && !path_names_nothing(way.code, way.looped)) *failure = way.code;
    return PathKind::missing;
}

}  // namespace reconv::files
