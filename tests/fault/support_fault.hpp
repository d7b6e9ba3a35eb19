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
// Runs `program` with `arguments` and `options` made by options_under() for `scratch`.
ProgramRun run_with(const std::string& program, const std::vector<std::string>& arguments,
                    const test::ProcessOptions& options, const std::string& scratch);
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
std::string digest_name(std::size_t file);
std::string base_name(const std::string& path);
// Which of the three files a call works on, -1 for a directory.
int file_of(const Call& call);

// A failure the sweeps inject: the library's action, the run-time error the programs end
// with, and how their lines show it: "(error 31: general failure)".
struct Failure {
    std::string action;
    unsigned runtime_error;
    std::string shown;
};
// The failures tried on each kind of call.
std::vector<Failure> failures_for(const std::string& kind);
// What a program may say it was doing when `call` failed, in the line before its fatal line.
std::vector<std::string> doing_for(const Call& call);
// What a fatal line says, after what failed, of the file a run made for file `f` when
// `calls[index]` failed (`renamed`: its rename's index, or calls.size()): from its creation
// to the converter's rename or the scanner's last close of it, that it is left and what it
// holds. The converter's temporary file is whole once `whole_after`, the file its content
// came from, is closed after its last sync (the value file of a conversion, the kept file
// of a restore).
std::string left_behind(const std::vector<Call>& calls, std::size_t index, std::size_t f, std::size_t renamed,
                        bool converter, const std::string& whole_after);

// The lines a fatal run may end with when `calls[index]`, a call for file `f` named as one
// of `names`, failed with `failure` (`renamed`, `whole_after`: as for left_behind()): what
// was being done, on which file, and, in the converter before its rename, that the data
// file was left as it was and what is left beside it; a look at the data file's name, or
// at the held temporary file, after the rename says that the new content stands: the new
// records, or for a restore (`restore`) its kept old records.
std::vector<std::string> where_it_failed(const std::vector<Call>& calls, std::size_t index, std::size_t f,
                                         std::size_t renamed, bool converter, const std::string& whole_after,
                                         const std::vector<std::string>& names, const Failure& failure,
                                         bool restore = false);

// The invariant after a run that may have been cut short anywhere, given the console
// lines it reported: each data file holds its old bytes or exactly what a clean run
// made of it; a data file reported converted holds the new bytes, one reported left as it
// was on a break its old bytes; a value file
// reported scanned is what a clean scan wrote. Returns the faults found, one a line.
std::string invariant_faults(const Snapshot& after, const Snapshot& before, const Snapshot& clean,
                             const std::vector<std::string>& console, bool converter);

// The same after a run that kept the old files in a backup directory (--backup): besides
// what invariant_faults() asks of the data directory, a data file that no longer holds its
// old bytes has them, the value file its conversion read and its digest file whole in the
// backup, as a clean run leaves them there (`kept_clean`, its digest files alike but for
// the kept file they name); so has one reported converted.
// `every_kept_whole`: nothing in the backup is half made either, as after a run that ended
// by itself, whatever failed.
std::string backup_faults(const Snapshot& data_after, const Snapshot& kept_after, const Snapshot& before,
                          const Snapshot& clean, const Snapshot& kept_clean, const std::vector<std::string>& console,
                          bool every_kept_whole);

// After a run that put the old files back (--restore), cut short anywhere: each data file
// holds its old bytes or its converted ones, never neither; one reported restored holds the
// old ones; the backup and the value files are as they were.
std::string restore_faults(const Snapshot& data_after, const Snapshot& kept_after, const Snapshot& old_files,
                           const Snapshot& converted, const Snapshot& kept, const std::vector<std::string>& console);

// The backup directory's files with the kept file's number, size and time of writing left
// out of each digest file: they tell that very file, so a run that kept the same files
// anew gives other ones there.
Snapshot kept_alike(Snapshot kept);

// A line for tools/robustness.sh to collect.
void report_figure(const std::string& name, long value);

}  // namespace reconv::fault
