// reconv-verify [--] OLD_DIR NEW_DIR: checks a finished migration against the backup of the
// data directory taken before it, every record of the three data files.
#include <string>
#include <string_view>
#include <vector>

#include "files/path_walk.hpp"
#include "host/console.hpp"
#include "host/host.hpp"
#include "program/messages.hpp"
#include "program/usage.hpp"
#include "records/data_files.hpp"
#include "verify/checked_directory.hpp"
#include "verify/converted_backup.hpp"
#include "verify/file_check.hpp"
#include "verify/swapped_directories.hpp"

namespace reconv {
namespace {

// The exit status is what a calling script sees, and the usage text below spells out the same
// three values, so the two must change together.
constexpr int kAllMatch = 0;
constexpr int kMismatch = 1;
// Wrong usage, directories that seem swapped, a first directory that is no copy taken
// before the migration, or a file that could not be read or whose name is ambiguous (a
// mismatch outweighs these two).
constexpr int kTrouble = 2;

constexpr UsageText kUsage{
    .name = "reconv-verify",
    .program = Program::reconv_verify,
    .summary =
        "Checks a migration by reconv1 and reconv2: OLD_DIR is a copy of the data\n"
        "directory taken before the migration, NEW_DIR the migrated data directory. For\n"
        "GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX it checks that both hold the same\n"
        "number of records, in the same order, that every field was carried over\n"
        "unchanged (strings up to their length, zero behind it), that every range the\n"
        "new layout does not carry is zero, and that every 6-byte real is exactly the\n"
        "old value with two decimals, as the value file carried it. It prints one line\n"
        "per file and changes no file; a new file still in the old layout (never\n"
        "converted) is named as such.\n"
        "\n"
        "Where a line of a value file in NEW_DIR (GRPFILE.TXT, ...) differs from what\n"
        "reconv1 writes for the old record, a hand edit, the record is checked against\n"
        "the edited line and the edit is listed with both texts; it matches when the\n"
        "record carries it. A value file that reconv2 could not have used (not a regular\n"
        "file of one link, a line it does not take, lines too few or too many) is named\n"
        "and not used.\n"
        "\n"
        "Names are found in any letter case, as the programs find them: an entry spelled\n"
        "exactly wins; else a single entry that differs only in case is used. Several\n"
        "such entries make the name ambiguous: the file is named with its spellings and\n"
        "not checked. When OLD_DIR holds files in the new layout and NEW_DIR in the old,\n"
        "the directories are taken to be given the wrong way round; when OLD_DIR holds a\n"
        "file in the new layout otherwise, it is no copy taken before the migration.\n"
        "Either way nothing is checked.\n",
    .operands = Operands::old_and_new,
    .exit_statuses =
        "Exit status: 0 when every file present matches; 1 when any file mismatches (a\n"
        "wrong record, a different record count, a file still in the old layout, a file\n"
        "on one side only, or no data file at all), even if another file could not be\n"
        "read or has an ambiguous name; 2 on wrong usage, directories given the wrong\n"
        "way round, an OLD_DIR that holds a file in the new layout, or when a file could\n"
        "not be read or has an ambiguous name and none mismatched.\n",
};

// The platform code of the first line standard output did not take, or 0.
int output_failure = 0;

// A line on standard output. The first it does not take is told on standard error, and
// no line is tried after it; the run then ends with status 2, unless a mismatch
// outweighs it.
void line(const std::string& text) {
    if (output_failure != 0) return;
    output_failure = console::line_or_failure(text);
    if (output_failure == 0) return;
    messages::InPlaceLine told;
    messages::standard_output_failed(told, kUsage.name, output_failure, static_cast<unsigned>(output_failure));
    console::error_line({told.view()});
}

// A refusal before any file is checked: the program's name and why, on standard error.
int refuse(std::string_view why) {
    console::error_line({messages::refusal(kUsage.name, why)});
    return kTrouble;
}

}  // namespace
}  // namespace reconv

int main(int argc, char** argv) {
    using namespace reconv;
    const CommandLine command = read_command_line(argc, argv, kUsage);
    if (command.answer) {
        line(*command.answer);
        return output_failure == 0 ? kAllMatch : kTrouble;
    }
    if (command.exit_status) return *command.exit_status;
    // Each directory walked as the programs walk the data directory's way: another account's
    // link never has a directory of its choosing read, and its bytes shown.
    files::Walk ways[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& named = command.operands[i];
        ways[i] =
            files::walk_path(host::kNoHandle, host::without_trailing_separator(named), {.open_for_reading = true});
        if (ways[i].end == files::Walk::End::refused_link)
            return refuse(messages::data_dir_link_refused(host::with_trailing_separator(named), ways[i].refused_link));
        if (ways[i].end != files::Walk::End::directory && ways[i].end != files::Walk::End::not_opened)
            return usage_error(kUsage, messages::not_a_directory(named));
    }

    const std::string& old_path = command.operands[0];
    const std::string& new_path = command.operands[1];
    const verify::CheckedDirectory old_dir(old_path, std::move(ways[0].directory), ways[0].code);
    const verify::CheckedDirectory new_dir(new_path, std::move(ways[1].directory), ways[1].code);
    if (verify::seem_swapped(old_dir, new_dir)) return refuse(messages::directories_swapped(old_path, new_path));
    if (const std::vector<std::string_view> converted = verify::converted_already(old_dir); !converted.empty())
        return refuse(messages::backup_converted_already(old_path, converted));

    bool mismatch = false;
    bool trouble = false;
    bool any_present = false;
    for (const DataFileKind& kind : data_file_kinds()) {
        const verify::FileReport report = verify::check_file(
            old_dir, new_dir, kind, [&](const verify_report::Note& note) { line(messages::verify_note(kind, note)); });
        line(messages::verify_finding(kind, report.finding));
        mismatch |= report.verdict == verify::Verdict::mismatch;
        trouble |= report.verdict == verify::Verdict::unreadable || report.verdict == verify::Verdict::ambiguous;
        any_present |= report.verdict != verify::Verdict::absent;
    }
    if (!any_present) {
        line(messages::no_data_file_in_either());
        mismatch = true;
    }
    if (output_failure != 0) trouble = true;
    return mismatch ? kMismatch : trouble ? kTrouble : kAllMatch;
}
