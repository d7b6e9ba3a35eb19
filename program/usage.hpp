// The command line: how a program is used, which version it is, and what the user named.
// Asked for help or the version, or given a wrong command line, a program answers before
// it touches any file. Each option is a row of the options table (options.hpp); the
// parser and the usage text are made from it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/options.hpp"

namespace reconv {

// What a program takes behind its options.
enum class Operands {
    data_directory,  // at most one: the data directory (reconv1, reconv2)
    old_and_new,     // exactly two: the copy taken before the migration, and the migrated directory
};

// What one program says about itself in its usage text; the rest is shared.
struct UsageText {
    std::string_view name;  // "reconv1"
    Program program;
    std::string_view summary;  // what it does, and the files it reads and writes
    Operands operands = Operands::data_directory;
    // A migration step's exit statuses are the shared ones with these two; another
    // program gives its own section instead.
    std::string_view fatal_line = {};      // the run-time error line it writes to standard error
    std::string_view error_examples = {};  // run-time errors a user may meet, with their meaning
    std::string_view exit_statuses = {};   // the program's own exit-status section
};

// Exit statuses of the programs' own, before any file is touched.
inline constexpr int kUsageStatus = 2;  // wrong usage, or a directory the user named that is not there

// The project's version; for a build of anything but the release, with the commit.
std::string_view version() noexcept;

// The usage text in full, and the --version answer, each without its last line end.
std::string usage_text(const UsageText& usage);
std::string version_text(const UsageText& usage);

struct CommandLine {
    std::optional<int> exit_status;     // the program ends with this status: wrong usage, told, or an answer
    std::optional<std::string> answer;  // the usage or the version, to show on standard output
    std::vector<std::string> operands;  // as typed
    // Each option given: its argument, or empty where it takes none.
    std::array<std::optional<std::string>, kOptionKinds> given;

    bool has(OptionKind kind) const noexcept { return given[static_cast<std::size_t>(kind)].has_value(); }
    const std::optional<std::string>& argument(OptionKind kind) const noexcept {
        return given[static_cast<std::size_t>(kind)];
    }
    // The data directory the user named, as typed, for a program whose operand it is.
    std::optional<std::string> data_dir() const;
};

// Wrong usage: one line on standard error naming `problem`, one that tells where the
// usage is shown ("Try 'reconv2 --help'."); returns the status to end with.
int usage_error(const UsageText& usage, std::string_view problem);

// Options come first, in any order, each in an argument of its own, up to the first
// operand or "--", which ends them; an option spelled as a row the program takes stands
// for it: one that answers (the usage, the version) sets the answer; one with an argument
// takes the next one. Any other argument beginning with '-' is wrong usage, and so is an
// option given twice, two that exclude each other, or one without its argument. The first
// option that answers, or is wrong, decides. Then the operands: one data directory at
// most, or exactly two directories.
CommandLine read_command_line(int argc, const char* const* argv, const UsageText& usage);

}  // namespace reconv
