// The directory search, as the old platform's search found the data directory: what its
// masks take, and its patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace reconv::files {

// What the directory search accepts: ordinary files only (the archive mask), or
// directories as well (the directory mask).
enum class Match { files, files_and_directories };

struct SearchResult {
    bool found = false;
    std::uint64_t size = 0;  // of the first entry found
    // Not 0 when the look-up itself failed, as a file system that stops answering fails
    // it: the platform code, and nothing is known of the entry. No such entry (a name
    // not there, a dangling link) is no failure: it is not found.
    int failure = 0;
    // A link on the way to the directory searched that the link rule refuses, as the walk
    // reached it: nothing is searched.
    std::string refused_link;
};

// A directory's entries as one whole listing gave them (host::entry_names).
struct Listing {
    std::vector<std::string> names;
    std::vector<std::string> links;  // those that are, or may be, symbolic links
};

// Whether the last component of `search` holds `*` or `?`, which make it a pattern.
bool ends_in_pattern(std::string_view search) noexcept;

// Searches the directory that the path `search` leads to for an entry that its last
// component matches as a pattern, matched as the host's file system matches names (exactly
// on POSIX hosts, letters in any case on Windows). The way to that directory is walked as
// the data directory's is, through links of trusted owners only; a match's links are
// followed. Devices, sockets, FIFOs and broken links never match, nor do the entries the
// host hides from a search. A path of any length. A walk to the directory that fails
// otherwise than for a path that names nothing gives its code in `failure`.
SearchResult find_first(const std::string& search, Match match);
// Whether the current directory holds an ordinary file whose name matches `pattern`,
// ASCII letters compared without regard to case, as the old file systems compared them.
// Where it does, `listing`, when given, receives the entries the search listed, if it
// listed them whole.
bool current_directory_holds(std::string_view pattern, std::optional<Listing>* listing = nullptr);

// The directory search for one bare name (following links).
SearchResult find_in(host::Handle directory, std::string_view name, Match match) noexcept;

}  // namespace reconv::files
