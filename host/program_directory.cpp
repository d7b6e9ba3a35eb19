// The running program's directory, the last place the programs look for the data files:
// the directory of its file where the host names it, else of the program's argument.
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace reconv::host {
namespace {

std::string program_argument;

// `path` up to and including its last separator; empty when it holds none.
std::string up_to_last_separator(std::string_view path) {
    for (std::size_t end = path.size(); end > 0; --end)
        if (is_separator(path[end - 1])) return std::string(path.substr(0, end));
    return {};
}

}  // namespace

void set_program_argument(const char* argv0) { program_argument = argv0 != nullptr ? argv0 : ""; }

std::string program_directory() {
    std::string directory = up_to_last_separator(program_file());
    if (directory.empty()) directory = up_to_last_separator(program_argument);
    // An argument without a separator names no directory; the current one is the plainest guess.
    if (directory.empty()) directory = {'.', separator()};
    return directory;
}

}  // namespace reconv::host
