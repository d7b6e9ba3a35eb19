#include "program/usage.hpp"

#include <cstdio>
#include <string>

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
    "Options, looked at in the first argument only:\n"
    "  -h, --help, -?, /?  show this text and end, touching no file\n"
    "  --version           show the version and end, touching no file\n";

constexpr std::string_view kStatuses =
    "Exit status:\n"
    "  0    a normal run, also when a file was passed over; the lines on standard\n"
    "       output tell each file's outcome\n"
    "  2    wrong usage, a DATADIR that is not a directory, a VELDOR that names nothing\n"
    "  5    the data directory cannot be read (before the banner, nothing touched)\n"
    "  32   another reconv1 or reconv2 is working in the data directory (likewise)\n";

bool write_all(std::FILE* stream, std::string_view text) noexcept {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

// Wrong usage: why, then the usage text, on standard error.
CommandLine wrong_usage(const UsageText& usage, std::string_view why) {
    write_all(stderr, messages::refusal(usage.name, why) + "\n\n" + usage_text(usage));
    CommandLine command;
    command.exit_status = kUsageStatus;
    return command;
}

bool is_way_back_option(std::string_view argument) noexcept {
    return argument == "--backup" || argument == "--restore";
}

bool names_way_back(int argc, const char* const* argv) noexcept {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        if (is_way_back_option(argv[i])) return true;
    return false;
}

// The options in any order, then at most one data directory.
CommandLine read_way_back_options(int argc, const char* const* argv, const UsageText& usage) {
    CommandLine command;
    int i = 1;
    for (; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view option = argv[i];
        if (option.empty() || option[0] != '-') break;
        if (option == "-n" || option == "--dry-run") {
            if (command.dry_run) return wrong_usage(usage, messages::option_twice(option));
            command.dry_run = true;
            continue;
        }
        if (!is_way_back_option(option)) return wrong_usage(usage, messages::unknown_option(option));
        std::optional<std::string>& directory = option == "--backup" ? command.backup : command.restore;
        if (directory) return wrong_usage(usage, messages::option_twice(option));
        if (i + 1 >= argc || argv[i + 1] == nullptr || std::string_view(argv[i + 1]).empty())
            return wrong_usage(usage, messages::option_needs_directory(option));
        directory = std::string(argv[++i]);
        if (command.backup && command.restore) return wrong_usage(usage, messages::backup_with_restore());
    }
    if (i < argc && argv[i] != nullptr) command.data_dir = std::string(argv[i++]);
    if (i < argc && argv[i] != nullptr) return wrong_usage(usage, messages::more_than_one_argument());
    return command;
}

}  // namespace

std::string_view version() noexcept { return RECONV_VERSION; }

std::string usage_text(const UsageText& usage) {
    std::string text;
    text.append("Usage: ").append(usage.name).append(" [DATADIR]\n");
    if (!usage.dry_run.empty()) text.append("       ").append(usage.name).append(" -n | --dry-run [DATADIR]\n");
    if (!usage.way_back.empty()) {
        text.append("       ").append(usage.name).append(" [-n] --backup BACKUP [DATADIR]\n");
        text.append("       ").append(usage.name).append(" [-n] --restore BACKUP [DATADIR]\n");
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

CommandLine read_command_line(int argc, const char* const* argv, const UsageText& usage) {
    CommandLine command;
    if (argc < 2 || argv[1] == nullptr) return command;
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help" || first == "-?" || first == "/?") {
        command.exit_status = write_all(stdout, usage_text(usage)) ? 0 : 1;
    } else if (first == "--version") {
        std::string answer;
        answer.append(usage.name).append(" (reconv) ").append(version()).append("\n");
        command.exit_status = write_all(stdout, answer) ? 0 : 1;
    } else if (!usage.way_back.empty() && names_way_back(argc, argv)) {
        command = read_way_back_options(argc, argv, usage);
    } else if (!usage.dry_run.empty() && (first == "-n" || first == "--dry-run")) {
        command.dry_run = true;
        if (argc > 3) {
            const std::string text =
                messages::refusal(usage.name, messages::more_than_one_argument()) + "\n\n" + usage_text(usage);
            write_all(stderr, text);
            command.exit_status = kUsageStatus;
        } else if (argc == 3 && argv[2] != nullptr) {
            command.data_dir = std::string(argv[2]);
        }
    } else if (!first.empty() && first[0] == '-') {
        const std::string text =
            messages::refusal(usage.name, messages::unknown_option(first)) + "\n\n" + usage_text(usage);
        write_all(stderr, text);
        command.exit_status = kUsageStatus;
    } else if (argc > 2) {
        const std::string text =
            messages::refusal(usage.name, messages::more_than_one_argument()) + "\n\n" + usage_text(usage);
        write_all(stderr, text);
        command.exit_status = kUsageStatus;
    } else {
        command.data_dir = std::string(first);
    }
    return command;
}

}  // namespace reconv
