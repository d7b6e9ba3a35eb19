// The command line: how a program is used, which version it is, and the directory the
// user named. Asked for help or the version, or given a wrong command line, a program
// answers before it touches any file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reconv {

// What one program says about itself in its usage text; the rest is shared.
struct UsageText {
    std::string_view name;            // "reconv1"
    std::string_view summary;         // what it does, and the files it reads and writes
    std::string_view fatal_line;      // the run-time error line it writes to standard error
    std::string_view error_examples;  // run-time errors a user may meet, with their meaning
    std::string_view dry_run = {};    // what the dry run (-n, --dry-run) does; empty: the program has none
    std::string_view way_back = {};   // what --backup and --restore do; empty: the program has neither
};

// Exit statuses of the programs' own, before any file is touched.
inline constexpr int kUsageStatus = 2;  // wrong usage, or a directory the user named that is not there

// The project's version; for a build of anything but the release, with the commit.
std::string_view version() noexcept;

// The usage text in full.
std::string usage_text(const UsageText& usage);

struct CommandLine {
    std::optional<int> exit_status;       // the program has answered and ends with this status
    std::optional<std::string> data_dir;  // the directory the user named, as typed
    bool dry_run = false;                 // -n or --dry-run, where the program has it
    std::optional<std::string> backup;    // --backup BACKUP: where the old data files are kept
    std::optional<std::string> restore;   // --restore BACKUP: where they are put back from
};

// Wrong usage: one line on standard error naming `problem`, one that tells where the
// usage is shown ("Try 'reconv2 --help'."); returns the status to end with.
int usage_error(const UsageText& usage, std::string_view problem);

// Options come first, in any order, each in an argument of its own, up to the data
// directory or "--", which ends them: -h, --help, -?, /? show the usage (standard output,
// 0); --version the version; -n or --dry-run, where the program has a dry run, asks for
// it; --backup BACKUP and --restore BACKUP, where the program has a way back, name their
// directory in the next argument. Any other argument beginning with '-' is wrong usage,
// and so is an option given twice, --backup with --restore, or one of them without its
// directory. The first option that answers, or is wrong, decides. The next argument names
// the data directory, and nothing may follow it.
CommandLine read_command_line(int argc, const char* const* argv, const UsageText& usage);

}  // namespace reconv
