// What a name stands for as the programs weigh it: a look whose failure says nothing is
// there is no failure, only nothing.
#pragma once

#include <string>
#include <string_view>

#include "host/host.hpp"

namespace reconv::files {

enum class EntryType { none, regular_file, directory, link, other };
// What stands under `name`: through a symbolic link when `follow_links`, else the link
// itself (link); none when there is no such entry. A look-up that fails otherwise
// gives none too, and its platform code in `failure` when that is given.
EntryType entry_type(host::Handle directory, std::string_view name, bool follow_links, int* failure = nullptr) noexcept;

// A link on the way that the link rule refuses is the way's kind of its own: what lies
// behind it is not told.
enum class PathKind { missing, directory, other, refused_link };
// What `path` names, walked as a data directory's way is (files/path_walk.hpp): through
// links of trusted owners. A path of any length. Missing also where the look itself fails
// otherwise than for a path that names nothing (no permission to search a directory of
// the way, links in a loop, a file system that does not answer): its platform code is
// then in `failure`, when that is given, and 0 there otherwise.
PathKind path_kind(const std::string& path, int* failure = nullptr);

}  // namespace reconv::files
