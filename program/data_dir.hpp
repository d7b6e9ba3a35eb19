// Where the data files are: the directory the user named on the command line; else the
// one VELDOR names; else the current directory when it holds a .VDX file; else the
// program's own directory. The result always ends in the host's separator, so a bare
// file name appended to it names the file. A directory the user named that is not there
// is an error, never a reason to work somewhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/directory_search.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"

namespace reconv {

// Why what the user named cannot be the data directory.
struct DataDirError {
    enum class Kind : std::uint8_t {
        no_such_directory,       // the argument names nothing
        not_a_directory,         // the argument names something else
        veldor_names_nothing,    // VELDOR names neither a file nor a directory
        veldor_not_a_directory,  // VELDOR names something else
        argument_not_looked_at,  // the look at the argument failed: `code` says why
        veldor_not_looked_at,    // the look at what VELDOR names failed: `code` says why
        link_refused,            // a link on the way that the link rule refuses: `link`
        unreadable,              // a directory that does not open for reading: `code` says why
    };
    Kind kind = Kind::no_such_directory;
    // As the user named it: the argument as typed, or VELDOR's whole value; for a refused
    // link and a directory that does not open, the data directory's text, ending in its
    // separator, as the lines about the data directory name it.
    std::string named;
    int code = 0;      // the platform code of a failed look
    std::string link;  // link_refused: the link, as the walk reached it

    // The exit status: wrong usage where the user named no directory, else the run-time
    // error of the failed look, as for a data directory that cannot be read.
    int status() const noexcept;
};

struct Resolution {
    std::string data_dir;               // ends in the separator; empty when `error` is set
    bool is_current_directory = false;  // opened as "." whatever its length
    std::optional<DataDirError> error;
    // The directory the first look walked to and opened, where DataDir came from the
    // argument or VELDOR: the look and the open are one walk, so that no link is swapped
    // in between. Not open where DataDir came from elsewhere, or from a pattern.
    host::OwnedHandle directory;
    // The current directory's entries, where its search listed them whole: the run's one
    // listing of it, taken before the run's lock.
    std::optional<files::Listing> listing;
};

// `argument`: the directory named on the command line, if any, taken as typed.
Resolution resolve_data_dir(const std::optional<std::string>& argument = std::nullopt);

// The data directory as the programs work in it: its text for the messages, and the
// directory opened once. The handle is kNoHandle where DataDir names no directory (an
// ordinary file, a pattern): nothing opens under it, and every data file is not found.
struct DataDirectory {
    std::string text;
    host::Handle handle = host::kNoHandle;
};

}  // namespace reconv
