// Runs a real program as a child process and collects what it left: exit status,
// standard output and standard error (or what it wrote to a terminal standing in for it). The interface names no host's calls; each host
// implements it in a file of its own (process_posix.cpp here).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reconv::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    // With ProcessOptions::error_on_terminal: the bytes read from the terminal's other end,
    // as they came. The terminal's output processing may have turned each "\n" into "\r\n".
    std::string terminal;
};

struct ProcessOptions {
    std::string working_directory;                                 // empty: inherit; any length
    std::vector<std::pair<std::string, std::string>> environment;  // replaces the whole environment
    bool keep_environment = false;       // when true, `environment` is added to the inherited one
    std::optional<unsigned> run_as_uid;  // drop to this user and group id before exec (needs root)
    std::optional<unsigned> run_as_gid;  // the group id to drop to, when not the same number as the user id
    std::optional<unsigned long long> file_size_limit;  // bytes: a file may grow no further (a full disk)
    unsigned alarm_seconds = 0;                         // when not 0, SIGALRM ends a program that hangs after that long
    std::optional<unsigned> cores;  // runs the program on this many of the cores it may use (POSIX hosts)
    std::optional<unsigned long long> process_limit;  // processes and threads its user may have (POSIX hosts)
    // Standard error on a pseudo-terminal instead of a pipe, standard output still a pipe:
    // the program sees a terminal there. What it writes arrives in `terminal`. POSIX hosts
    // only: the Windows helper does not start the program.
    bool error_on_terminal = false;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

// A user id without rights on files owned by root, for permission tests run as root.
inline constexpr unsigned kNobodyUid = 65534;
// Whether this process has the rights that the permission tests drop.
bool running_as_root();

}  // namespace reconv::test
