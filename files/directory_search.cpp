#include "files/directory_search.hpp"

#include <utility>
#include <vector>

#include "files/nothing_there.hpp"
#include "files/path_walk.hpp"
#include "files/wildcard.hpp"
#include "host/file_primitives.hpp"
#include "host/owned_handle.hpp"

namespace reconv::files {
namespace {

// What the search's masks take of an entry its links were followed to: an ordinary file,
// or with the directory mask a directory; never one the host hides from a search.
SearchResult search_result(const host::Entry& entry, Match match) noexcept {
    if (entry.hidden) return {};
    if (entry.kind == host::Kind::regular_file) return {true, entry.info.size, 0, {}};
    if (entry.kind == host::Kind::directory && match == Match::files_and_directories) return {true, 0, 0, {}};
    return {};
}

// The first entry of the open directory `directory` whose name matches `pattern` and that
// the masks take; where none does, what the last look at a matching name told, its
// failure among it. A listing cut short matches what it read, as the search would; only
// a whole one is given in `listing`, where that is asked for.
SearchResult first_match(host::Handle directory, std::string_view pattern, LetterCase letters, Match match,
                         std::optional<Listing>* listing = nullptr) {
    Listing listed;
    const bool whole = host::entry_names(directory, listed.names, listing != nullptr ? &listed.links : nullptr) == 0;
    SearchResult result;
    for (const std::string& name : listed.names) {
        if (!wildcard_match(pattern, name, letters)) continue;
        result = find_in(directory, name, match);
        if (result.found) break;
    }
    if (listing != nullptr && whole) *listing = std::move(listed);
    return result;
}

}  // namespace

SearchResult find_in(host::Handle directory, std::string_view name, Match match) noexcept {
    host::Entry entry;
    if (const int code = host::look(directory, name, true, entry)) {
        SearchResult none;
        if (!nothing_there(code)) none.failure = code;
        return none;
    }
    return search_result(entry, match);
}

namespace {

// Where the last component of `search` begins: after its last separator, or after a
// drive's name ("C:NAME").
std::size_t last_component(std::string_view search) noexcept {
    std::size_t last = search.size();
    while (last > 0 && !host::is_separator(search[last - 1])) --last;
    return last == 0 ? host::primitive::root_length(search) : last;
}

}  // namespace

bool ends_in_pattern(std::string_view search) noexcept { return has_wildcard(search.substr(last_component(search))); }

SearchResult find_first(const std::string& search, Match match) {
    const std::size_t last = last_component(search);
    // Only the last component is a pattern, matched as the file system matches names. The
    // directory part is taken literally.
    const std::string directory =
        last == 0 ? std::string(".") : host::without_trailing_separator(search.substr(0, last));
    Walk way = walk_path(host::kNoHandle, directory, {.open_for_reading = true});
    SearchResult none;
    if (way.end == Walk::End::refused_link) none.refused_link = std::move(way.refused_link);
    if (way.end == Walk::End::not_opened || (way.end == Walk::End::failed && !path_names_nothing(way.code, way.looped)))
        none.failure = way.code;
    if (way.end != Walk::End::directory) return none;
    const LetterCase letters = host::names_match_in_any_case() ? LetterCase::any : LetterCase::exact;
    return first_match(way.directory.get(), std::string_view(search).substr(last), letters, match);
}

bool current_directory_holds(std::string_view pattern, std::optional<Listing>* listing) {
    host::OwnedHandle dir;
    if (host::open_directory(".", dir.receive()) != 0) return false;
    std::optional<Listing> listed;
    const bool holds = first_match(dir.get(), pattern, LetterCase::any, Match::files, &listed).found;
    if (holds && listing != nullptr) *listing = std::move(listed);
    return holds;
}

}  // namespace reconv::files
