// What the fault tests share: running a program under the preloaded fault library,
// reading back its call log, snapshots of a data directory, and the invariant that every
// injected fault and every crash state must keep.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace reconv::fault {

// One line of the call log (see fault_preload.cpp).
struct Call {
    std::string kind;
    long nth = 0;
    std::string path, path2;
    int fd = -1;
    long offset = -1, length = -1, result = 0;
    int error = 0;
    int flags = 0;
    long blob = -1;
    long change = 0;  // its number among the calls that change the disk, 0 for the others
};

inline constexpr long kEveryCall = -1;

struct Injection {
    std::string kind;    // empty: nothing is injected, the calls are only recorded
    long nth = 0;        // kEveryCall: every call of the kind
    std::string action;  // "errno:N", "short", "resize:N", "hold:PATH", "stop", "signal:N"
    std::string name;    // when not empty, `nth` counts only the calls on a file of this name

    Injection(std::string kind = {}, long nth = 0, std::string action = {}, std::string name = {})
        : kind(std::move(kind)), nth(nth), action(std::move(action)), name(std::move(name)) {}
};

struct ProgramRun {
    test::ProcessResult process;
    std::vector<Call> calls;
    std::string blob;  // the bytes of the logged writes
};

// One of the two programs, as the tests run it.
struct Program {
    const char* name;
    std::string path;
    bool converter;
};
extern const Program kScanner, kConverter;

// A data directory and a current directory beside it in `root`, both by their real paths,
// as the fault library names them.
struct ScratchDirectories {
    explicit ScratchDirectories(const std::string& root);
    std::string dir, cwd;
};

// How the program finds its data directory: through VELDOR, or as its current directory.
enum class Finding { by_variable, by_current_directory };

// Runs `program` under the fault library over the data directory `dir` (absolute, no
// trailing separator). `scratch` holds the log files. The current directory is `cwd`
// when the program finds its data by the variable.
ProgramRun run_under(const std::string& program, const std::string& dir, const std::string& cwd,
                     const std::string& scratch, Finding finding, const Injection& injection);

// The same run's options, for a program started some other way (left running, or given
// arguments); the logs of an earlier run in `scratch` go first.
test::ProcessOptions options_under(const std::string& dir, const std::string& cwd, const std::string& scratch,
                                   Finding finding, const Injection& injection);
// The same with two calls acted on, each as its injection says.
test::ProcessOptions options_under(const std::string& dir, const std::string& cwd, const std::string& scratch,
                                   Finding finding, const std::vector<Injection>& injections);
// The calls logged so far by the run whose logs go to `scratch`.
std::vector<Call> logged_calls(const std::string& scratch);

// The regular files of a directory, by name.
using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;
Snapshot snapshot(const std::string& dir);
// Makes `dir` hold exactly the files of `files`.
void restore(const std::string& dir, const Snapshot& files);

std::vector<std::string> console_lines(const std::string& out);

// The fatal line: "Runtime error N at XXXXXXXX." with " TID=T" before the full stop
// for reconv2, CR LF behind.
bool is_fatal_line(const std::string& err, unsigned number, bool converter);

// The data files' names and value files' names, in the order the programs handle them.
std::string data_name(std::size_t file);
std::string value_name(std::size_t file);
std::string temp_name(std::size_t file);

// The invariant after a run that may have been cut short anywhere, given the console
// lines it reported: each data file holds its old bytes or exactly what a clean run
// made of it; a data file reported converted holds the new bytes, one reported left as it
// was on a break its old bytes; a value file
// reported scanned is what a clean scan wrote. Returns the faults found, one a line.
std::string invariant_faults(const Snapshot& after, const Snapshot& before, const Snapshot& clean,
                             const std::vector<std::string>& console, bool converter);

// A line for tools/robustness.sh to collect.
void report_figure(const std::string& name, long value);

}  // namespace reconv::fault
