#include "program/usage.hpp"

#include <optional>
#include <string>

#include "host/console.hpp"
#include "program/messages.hpp"
#include "reconv_version.hpp"

namespace reconv {

namespace {

constexpr std::string_view kDataDirectory =
    "The data directory is DATADIR when it is given; it must be an existing directory,\n"
    "and VELDOR is then not looked at. Without DATADIR it is the directory named by the\n"
    "environment variable VELDOR, which must name something that exists; without VELDOR,\n"
    "the current directory if it holds any file ending in .VDX (in any letter case);\n"
    "otherwise the directory the program itself lies in. File names are matched in any\n"
    "letter case, as the old file systems did.\n";

constexpr std::string_view kOptions =
    "Options come before DATADIR; -- ends them, so that a DATADIR beginning with -\n"
    "can follow it:\n"
    "  -h, --help, -?, /?  show this text and end, touching no file\n"
    "  --version           show the version and end, touching no file\n";

constexpr std::string_view kStatuses =
    "Exit status:\n"
    "  0    a normal run, also when a file was passed over; the lines on standard\n"
    "       output tell each file's outcome\n"
    "  2    wrong usage, a DATADIR that is not a directory, a VELDOR that names nothing\n"
    "  5    the data directory cannot be read (before the banner, nothing touched)\n"
    "  32   another reconv1 or reconv2 is working in the data directory (likewise)\n";

// The usage or the version, on standard output; a console that does not take it ends the
// program with its run-time error.
int answer(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    console::line(text);
    return 0;
}

bool is_option(std::string_view argument) { return argument.starts_with('-') || argument == "/?"; }

// Whether `argument` is one of the options that name a directory after them.
bool names_backup(std::string_view argument) { return argument == "--backup" || argument == "--restore"; }

// One option, with `next`, the argument after it (none at the end): it asks for an answer
// (the command's exit status is set), sets what it stands for, or is wrong usage. Returns
// whether it took `next` as its directory.
bool read_option(std::string_view option, const char* next, const UsageText& usage, CommandLine& command) {
    if (option == "-h" || option == "--help" || option == "-?" || option == "/?") {
        command.exit_status = answer(usage_text(usage));
    } else if (option == "--version") {
        std::string text;
        text.append(usage.name).append(" (reconv) ").append(version());
        command.exit_status = answer(text);
    } else if (!usage.dry_run.empty() && (option == "-n" || option == "--dry-run")) {
        if (command.dry_run) command.exit_status = usage_error(usage, messages::option_twice(option));
        command.dry_run = true;
    } else if (!usage.way_back.empty() && names_backup(option)) {
        std::optional<std::string>& directory = option == "--backup" ? command.backup : command.restore;
        if (directory) {
            command.exit_status = usage_error(usage, messages::option_twice(option));
        } else if (next == nullptr || *next == '\0') {
            command.exit_status = usage_error(usage, messages::option_needs_directory(option));
        } else {
            directory = std::string(next);
            if (command.backup && command.restore)
                command.exit_status = usage_error(usage, messages::backup_with_restore());
            return true;
        }
    } else {
        command.exit_status = usage_error(usage, messages::unknown_option(option));
    }
    return false;
}

}  // namespace

std::string_view version() noexcept { return RECONV_VERSION; }

std::string usage_text(const UsageText& usage) {
    std::string text;
    text.append("Usage: ").append(usage.name).append(" [--] [DATADIR]\n");
    if (!usage.dry_run.empty()) text.append("       ").append(usage.name).append(" -n | --dry-run [--] [DATADIR]\n");
    if (!usage.way_back.empty()) {
        text.append("       ").append(usage.name).append(" [-n] --backup BACKUP [--] [DATADIR]\n");
        text.append("       ").append(usage.name).append(" [-n] --restore BACKUP [--] [DATADIR]\n");
    }
    text.append("       ").append(usage.name).append(" -h | --help | -? | /? | --version\n\n");
    text.append(usage.summary).append("\n");
    text.append(kDataDirectory).append("\n");
    text.append(kOptions);
    if (!usage.dry_run.empty()) text.append(usage.dry_run);
    if (!usage.way_back.empty()) text.append(usage.way_back);
    text.append("\n");
    text.append(kStatuses);
    text.append(
        "  N    a failure it does not expect ended it at once with the line\n"
        "           ");
    text.append(usage.fatal_line).append("\n       on standard error and exit status N, the run-time error number:\n");
    text.append(usage.error_examples);
    return text;
}

int usage_error(const UsageText& usage, std::string_view problem) {
    std::string try_help("Try '");
    try_help.append(usage.name).append(" --help'.");
    console::error_line({messages::refusal(usage.name, problem)});
    console::error_line({try_help});
    return kUsageStatus;
}

CommandLine read_command_line(int argc, const char* const* argv, const UsageText& usage) {
    // Options first, each looked at in turn, up to the data directory or "--"; the first
    // that answers or is wrong ends the reading.
    CommandLine command;
    bool options_ended = false;
    for (int i = 1; i < argc && argv[i] != nullptr && !command.exit_status; ++i) {
        const std::string_view argument = argv[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && is_option(argument)) {
            if (read_option(argument, i + 1 < argc ? argv[i + 1] : nullptr, usage, command)) ++i;
        } else if (command.data_dir) {
            command.exit_status = usage_error(usage, messages::more_than_one_argument());
        } else {
            command.data_dir = std::string(argument);
            options_ended = true;
        }
    }
    return command;
}

}  // namespace reconv
