#include "program/data_dir.hpp"

#include <utility>

#include "files/directory_search.hpp"
#include "files/nothing_there.hpp"
#include "files/path_walk.hpp"
#include "files/wildcard.hpp"
#include "host/fatal.hpp"
#include "program/usage.hpp"

namespace reconv {
namespace {

using End = files::Walk::End;
using Why = DataDirError::Kind;

DataDirError error(Why why, std::string named, int code = 0, std::string link = {}) {
    return {why, std::move(named), code, std::move(link)};
}

// The first look at what the user named, `dir` without its trailing separator, is the walk
// that opens it as the data directory: another account's link on the way gets its one
// refusal line, whatever lies behind it, and what opens is what was looked at.
Resolution walked(const std::string& dir, const std::string& named, bool by_veldor) {
    Resolution result;
    files::Walk way = files::walk_path(host::kNoHandle, dir, {.open_for_reading = true});
    const std::string text = host::with_trailing_separator(dir);
    switch (way.end) {
        case End::directory:
            result.data_dir = text;
            result.directory = std::move(way.directory);
            return result;
        case End::other:
            result.error = error(by_veldor ? Why::veldor_not_a_directory : Why::not_a_directory, named);
            break;
        case End::refused_link: result.error = error(Why::link_refused, text, 0, std::move(way.refused_link)); break;
        case End::not_opened: result.error = error(Why::unreadable, text, way.code); break;
        case End::nothing_there:
        case End::failed:
            // A look that failed tells nothing of the directory: never "there is no directory".
            if (files::path_names_nothing(way.code, way.looped))
                result.error = error(by_veldor ? Why::veldor_names_nothing : Why::no_such_directory, named);
            else
                result.error =
                    error(by_veldor ? Why::veldor_not_looked_at : Why::argument_not_looked_at, named, way.code);
            break;
    }
    return result;
}

// VELDOR's value whose last component is a pattern: taken where any entry matches it, the
// directory it is matched in walked as a data directory's way is.
Resolution matched(const std::string& dir, const std::string& veldor) {
    Resolution result;
    files::SearchResult found = files::find_first(dir, files::Match::files_and_directories);
    if (!found.refused_link.empty())
        result.error = error(Why::link_refused, host::with_trailing_separator(dir), 0, std::move(found.refused_link));
    else if (found.failure != 0) result.error = error(Why::veldor_not_looked_at, veldor, found.failure);
    else if (!found.found) result.error = error(Why::veldor_names_nothing, veldor);
    else result.data_dir = host::with_trailing_separator(dir);
    return result;
}

}  // namespace

int DataDirError::status() const noexcept {
    if (kind == Kind::argument_not_looked_at || kind == Kind::veldor_not_looked_at || kind == Kind::unreadable)
        return static_cast<int>(fatal::runtime_error_number(code));
    return kUsageStatus;
}

Resolution resolve_data_dir(const std::optional<std::string>& argument) {
    // As typed: a relative name stays relative, and no character is a pattern. One
    // trailing separator goes before the look, so a name is found with or without it; the
    // root keeps its only one.
    if (argument) return walked(host::without_trailing_separator(*argument), *argument, false);

    // The whole value counts: a cut to a fixed width would name another directory.
    const std::string veldor = host::environment_value("VELDOR");
    if (!veldor.empty()) {
        const std::string dir = host::without_trailing_separator(veldor);
        return files::ends_in_pattern(dir) ? matched(dir, veldor) : walked(dir, veldor, true);
    }
    Resolution result;
    if (files::current_directory_holds("*.VDX", &result.listing)) {
        // A current directory the host cannot name is still the one just searched.
        result.data_dir = host::current_directory().value_or("./");
        result.is_current_directory = true;
    } else {
        result.data_dir = host::program_directory();
    }
    result.data_dir = host::with_trailing_separator(std::move(result.data_dir));
    return result;
}

}  // namespace reconv
