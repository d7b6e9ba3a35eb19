#include "program/data_dir.hpp"

namespace reconv {
namespace {

void end_with_separator(std::string& dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
}

// One trailing separator goes before the test and comes back at the end, so a name is
// found with or without it; the root keeps its only one.
std::string without_trailing_separator(std::string name) {
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

Resolution from_argument(const std::string& argument) {
    Resolution result;
    // As typed: a relative name stays relative, and no character is a pattern.
    const std::string dir = without_trailing_separator(argument);
    switch (host::path_kind(dir)) {
        case host::PathKind::missing: result.error = "there is no directory " + argument; return result;
        case host::PathKind::other: result.error = argument + " is not a directory"; return result;
        case host::PathKind::directory: break;
    }
    result.data_dir = dir;
    end_with_separator(result.data_dir);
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
        const std::string dir = without_trailing_separator(veldor);
        if (!host::find_first(dir, host::Match::files_and_directories).found) {
            result.error = "VELDOR=" + veldor + " names no file or directory";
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
    end_with_separator(result.data_dir);
    return result;
}

}  // namespace reconv
