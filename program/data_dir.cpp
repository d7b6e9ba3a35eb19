#include "program/data_dir.hpp"

#include <utility>

#include "files/directory_search.hpp"
#include "files/entry_kind.hpp"
#include "files/wildcard.hpp"
#include "host/fatal.hpp"
#include "program/usage.hpp"

namespace reconv {
namespace {

Resolution from_argument(const std::string& argument) {
    Resolution result;
    // As typed: a relative name stays relative, and no character is a pattern. One
    // trailing separator goes before the test, so a name is found with or without it;
    // the root keeps its only one.
    const std::string dir = host::without_trailing_separator(argument);
    int failure = 0;
    const files::PathKind kind = files::path_kind(dir, &failure);
    // A look that failed tells nothing of the directory: never "there is no directory".
    if (failure != 0) {
        result.error = {DataDirError::Kind::argument_not_looked_at, argument, failure};
        return result;
    }
    switch (kind) {
        case files::PathKind::missing: result.error = {DataDirError::Kind::no_such_directory, argument}; return result;
        case files::PathKind::other: result.error = {DataDirError::Kind::not_a_directory, argument}; return result;
        case files::PathKind::directory: break;
    }
    result.data_dir = host::with_trailing_separator(dir);
    return result;
}

// Where VELDOR's value `dir` ends in a pattern, the failure of a look at the directory it
// is matched in, or 0; the search itself tells that of a value without a pattern.
int pattern_directory_failure(const std::string& dir) {
    std::size_t last = dir.size();
    while (last > 0 && !host::is_separator(dir[last - 1])) --last;
    // No pattern, or one in the current directory, which was there to be searched.
    if (!files::has_wildcard(std::string_view(dir).substr(last)) || last == 0) return 0;
    int failure = 0;
    files::path_kind(host::without_trailing_separator(dir.substr(0, last)), &failure);
    return failure;
}

}  // namespace

int DataDirError::status() const noexcept {
    if (kind == Kind::argument_not_looked_at || kind == Kind::veldor_not_looked_at)
        return static_cast<int>(fatal::runtime_error_number(code));
    return kUsageStatus;
}

Resolution resolve_data_dir(const std::optional<std::string>& argument) {
    if (argument) return from_argument(*argument);

    Resolution result;
    // The whole value counts: a cut to a fixed width would name another directory.
    const std::string veldor = host::environment_value("VELDOR");
    if (!veldor.empty()) {
        // The search does not insist on a directory: an ordinary file or a pattern that
        // matches is taken, and then nothing is found under it.
        const std::string dir = host::without_trailing_separator(veldor);
        const files::SearchResult found = files::find_first(dir, files::Match::files_and_directories);
        // A look that failed tells nothing of what VELDOR names: never "names no file".
        const int failure = found.failure != 0 ? found.failure : found.found ? 0 : pattern_directory_failure(dir);
        if (failure != 0) {
            result.error = {DataDirError::Kind::veldor_not_looked_at, veldor, failure};
            return result;
        }
        if (!found.found) {
            result.error = {DataDirError::Kind::veldor_names_nothing, veldor};
            return result;
        }
        result.data_dir = dir;
    } else if (files::current_directory_holds("*.VDX")) {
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
