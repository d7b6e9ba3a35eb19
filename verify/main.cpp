// reconv-verify OLD_DIR NEW_DIR: checks a finished migration against the backup of the
// data directory taken before it, every record of the three data files.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/entry_kind.hpp"
#include "host/host.hpp"
#include "program/usage.hpp"
#include "records/data_files.hpp"
#include "verify/checked_directory.hpp"
#include "verify/converted_backup.hpp"
#include "verify/file_check.hpp"
#include "verify/swapped_directories.hpp"

namespace {

constexpr int kAllMatch = 0;
constexpr int kMismatch = 1;
// Wrong usage, directories that seem swapped, a first directory that is no copy taken
// before the migration, or a file that could not be read or whose name is ambiguous (a
// mismatch outweighs these two).
constexpr int kTrouble = 2;

constexpr std::string_view kUsage =
    "Usage: reconv-verify OLD_DIR NEW_DIR\n"
    "       reconv-verify [-h | --help | --version]\n"
    "\n"
    "Checks a migration by reconv1 and reconv2: OLD_DIR is a copy of the data directory\n"
    "taken before the migration, NEW_DIR the migrated data directory. For GRPFILE.VDX,\n"
    "FAREAS.VDX and NODEFILE.VDX it checks that both hold the same number of records, in\n"
    "the same order, that every field was carried over unchanged (strings up to their\n"
    "length, zero behind it), that every range the new layout does not carry is zero, and\n"
    "that every 6-byte real is exactly the old value with two decimals, as the value file\n"
    "carried it. It prints one line per file and changes no file; a new file still in the\n"
    "old layout (never converted) is named as such.\n"
    "\n"
    "Where a line of a value file in NEW_DIR (GRPFILE.TXT, ...) differs from what reconv1\n"
    "writes for the old record, a hand edit, the record is checked against the edited line\n"
    "and the edit is listed with both texts; it matches when the record carries it. A value\n"
    "file that reconv2 could not have used (not a regular file of one link, a line it does\n"
    "not take, lines too few or too many) is named and not used.\n"
    "\n"
    "Names are found in any letter case, as the programs find them: an entry spelled\n"
    "exactly wins; else a single entry that differs only in case is used. Several such\n"
    "entries make the name ambiguous: the file is named with its spellings and not checked.\n"
    "When OLD_DIR holds files in the new layout and NEW_DIR in the old, the directories\n"
    "are taken to be given the wrong way round; when OLD_DIR holds a file in the new layout\n"
    "otherwise, it is no copy taken before the migration. Either way nothing is checked.\n"
    "\n"
    "Exit status: 0 when every file present matches; 1 when any file mismatches (a wrong\n"
    "record, a different record count, a file still in the old layout, a file on one side\n"
    "only, or no data file at all), even if another file could not be read or has an\n"
    "ambiguous name; 2 on wrong usage, directories given the wrong way round, an OLD_DIR\n"
    "that holds a file in the new layout, or when a file could not be read or has an\n"
    "ambiguous name and none mismatched.\n";

int usage_error(const char* message) {
    std::fprintf(stderr, "reconv-verify: %s\nTry 'reconv-verify --help'.\n", message);
    return kTrouble;
}

bool is_directory(const char* path) { return reconv::files::path_kind(path) == reconv::files::PathKind::directory; }

}  // namespace

int main(int argc, char** argv) {
    using namespace reconv;
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "-h" || first == "--help")) {
        std::fputs(kUsage.data(), stdout);
        return std::fflush(stdout) == 0 ? kAllMatch : kTrouble;
    }
    if (argc == 2 && first == "--version") {
        std::printf("reconv-verify (reconv) %.*s\n", static_cast<int>(version().size()), version().data());
        return std::fflush(stdout) == 0 ? kAllMatch : kTrouble;
    }
    if (argc != 3) return usage_error("expects two directories, OLD_DIR and NEW_DIR");
    for (int i = 1; i <= 2; ++i) {
        if (!is_directory(argv[i])) {
            const std::string message = std::string(argv[i]) + " is not a directory";
            return usage_error(message.c_str());
        }
    }

    const verify::CheckedDirectory old_dir(argv[1]);
    const verify::CheckedDirectory new_dir(argv[2]);
    if (verify::seem_swapped(old_dir, new_dir)) {
        std::fprintf(stderr,
                     "reconv-verify: the directories seem to be given the wrong way round: %s holds data files in "
                     "the new layout, %s in the old; the copy taken before the migration comes first\n",
                     argv[1], argv[2]);
        return kTrouble;
    }
    if (const std::vector<std::string_view> converted = verify::converted_already(old_dir); !converted.empty()) {
        std::string names;
        for (const std::string_view name : converted) names.append(names.empty() ? "" : ", ").append(name);
        std::fprintf(stderr,
                     "reconv-verify: %s is no copy taken before the migration: %s there %s in the new layout "
                     "already; the copy taken before the migration comes first\n",
                     argv[1], names.c_str(), converted.size() == 1 ? "is" : "are");
        return kTrouble;
    }

    bool mismatch = false;
    bool trouble = false;
    bool any_present = false;
    for (const DataFileKind& kind : data_file_kinds()) {
        const verify::FileReport report = verify::check_file(
            old_dir, new_dir, kind, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
        std::printf("%s\n", report.line.c_str());
        mismatch |= report.verdict == verify::Verdict::mismatch;
        trouble |= report.verdict == verify::Verdict::unreadable || report.verdict == verify::Verdict::ambiguous;
        any_present |= report.verdict != verify::Verdict::absent;
    }
    if (!any_present) {
        std::printf("no data file in either directory: is that the data directory?\n");
        mismatch = true;
    }
    if (std::fflush(stdout) != 0) trouble = true;
    return mismatch ? kMismatch : trouble ? kTrouble : kAllMatch;
}
