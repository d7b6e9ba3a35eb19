#include "program/data_dir.hpp"

#include <utility>

namespace reconv {
namespace {

Resolution from_argument(const std::string& argument) {
    Resolution result;
    // As typed: a relative name stays relative, and no character is a pattern. One
    // trailing separator goes before the test, so a name is found with or without it;
    // the root keeps its only one.
    const std::string dir = host::without_trailing_separator(argument);
    switch (host::path_kind(dir)) {
        case host::PathKind::missing: result.error = {DataDirError::Kind::no_such_directory, argument}; return result;
        case host::PathKind::other: result.error = {DataDirError::Kind::not_a_directory, argument}; return result;
        case host::PathKind::directory: break;
    }
    result.data_dir = host::with_trailing_separator(dir);
    return result;
}

}  // namespace

Resolution resolve_data_dir(const std::optional<std::string>& argument) {
    if (argument) return from_argument(*argument);

    Resolution result;
    // The whole value counts: a cut to a fixed width would name another directory.
    const std::string veldor = host::environment_value("VELDOR");
    if (!veldor.empty()) {
        // The search does not insist on a directory: an ordinary file or a pattern that
        // matches is taken, and then nothing is found under it.
        const std::string dir = host::without_trailing_separator(veldor);
        if (!host::find_first(dir, host::Match::files_and_directories).found) {
            result.error = {DataDirError::Kind::veldor_names_nothing, veldor};
            return result;
        }
        result.data_dir = dir;
    } else if (host::current_directory_holds("*.VDX")) {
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
