// What became of one data file, and why: the value that each program's per-file step
// returns. The reporter (reporter.hpp) renders it, in the words of messages.cpp, as the
// file's lines; the step itself writes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/file_rules.hpp"
#include "records/data_files.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv {

// What became of the file. A dry run's status counts those passed over.
enum class FileOutcome {
    absent,       // not there: nothing to do
    done,         // migrated, or in a dry run: would be
    passed_over,  // left as it was, for the reason its line gave
    // A dry run's prediction that a real run ends at this file with a run-time error (a
    // value too large, a new file with no room): nothing after it would be looked at.
    ends_run,
    // The run ended at this file, its line made in place: with a run-time error, or by a
    // break signal. No step returns these; the report's object for the file tells them.
    failed,
    interrupted,
};

// Why, as one line tells it.
enum class Why : std::uint8_t {
    // Both programs
    data_file_not_found,
    data_file_format_incorrect,
    data_file_in_new_layout,
    name_ambiguous,
    data_file_not_opened,
    // reconv1
    scanned_correctly,
    changed_while_scanned,
    // reconv2
    value_file_not_found,
    value_file_not_the_scanners,
    temporary_file_not_created,
    value_file_misfit,
    successfully_converted,
    can_be_converted,
    changed_while_converted,
    new_file_does_not_fit,
    value_too_large,
    replacement_refused,  // a dry run: the directory's rules would refuse the rename over the data file
    old_file_not_kept,
    value_file_changed_while_converted,
    kept_files_left,
    // reconv2 --restore
    restored,
    can_be_restored,
    nothing_kept,
    already_the_old_file,
    kept_value_file_missing,
    restore_target_missing,
    changed_since_converted,
    kept_file_unusable,
    not_restored,
    // reconv1: a value file that differs from the scan, which could not be kept aside, and
    // one of the scanner's that could not be read to tell whether it holds edits
    edited_value_file_not_kept,
    value_file_not_read,
    // Told in place, on the way to a run-time error or on a break signal (failure_report,
    // unfinished_file), never by the reporter: their words are the report's alone.
    operation_failed,
    interrupted,
};

// The details that some causes carry beside their code.
struct Ambiguity {
    std::string wanted;                  // the name as the program spells it
    std::vector<std::string> spellings;  // every entry that could stand for it, in the order shown
};
// A dry run's file whose conversion would not find its room on a file system: the data
// directory's, for its new file (and there the value file's copy kept in the backup), or
// the backup's, for the copies kept there.
struct NoRoom {
    enum class On { data_directory, backup };
    enum class Of { bytes, inodes };
    On on = On::data_directory;
    Of of = Of::bytes;
    std::uint64_t needed = 0;  // the new file's bytes, or the copies' (or inodes)
    // What must be free there in all, where it takes more than `needed`: whole blocks,
    // what the file system takes beside them, the copies on the same file system.
    std::uint64_t in_all = 0;
    // What the free count would show then, the files before counted: what the file system
    // gives an account without privileges.
    std::uint64_t free = 0;
    bool file_system_takes_more = false;  // `in_all` holds the file system's own room (its margin)
    bool value_file_copy = false;         // and the value file's copy kept in the backup
    bool digest_file = false;             // and the digest file written beside the kept files
    bool backup_made = false;             // and the backup directory itself, made for its first file
};
// The value file a scan replaced, where it held lines the scanner does not write (a hand
// edit): kept under a name of its own, which no program reads.
struct EditsKept {
    std::string kept_as;     // its name now, or the one it could not take
    std::uint64_t line = 0;  // the first line, from 1, where it differs from the scan
};
struct ValueTooLargeAt {
    std::uint64_t line = 0;  // of the value file, from 1
    std::size_t column = 0;  // the value's place on it, from 1
};

// A file of the backup directory as the way back names it: its spelling there, and where
// it is none that this run may take back, what it is.
struct KeptFile {
    enum class Is { regular_file, link, directory, special, another_owners };
    std::string name;           // its spelling in the backup directory
    std::string_view wanted{};  // the program's own name of it: the data file's or the value file's
    Is is = Is::regular_file;
    std::uint32_t owner = 0;  // another_owners: whose it is
};

struct Cause {
    Why why;
    int code = 0;                     // the platform code of the failure behind it; 0 where none
    std::string_view directory = {};  // the directory its line names: the data directory or the backup
    std::variant<std::monostate, Ambiguity, LineMisfit, files::SoleFileRefusal, NoRoom, ValueTooLargeAt, KeptFile,
                 EditsKept>
        detail = {};
};

struct FileReport {
    const DataFileKind* kind = nullptr;
    std::string name;  // the data file's spelling on disk; the program's own where none was chosen
    FileOutcome outcome = FileOutcome::absent;
    std::uint64_t records = 0;  // the old records the data file held as it was looked at last
    std::vector<Cause> causes;  // one line each, in the order they are told
    unsigned ending_error = 0;  // ends_run: the run-time error that a real run ends with
};

}  // namespace reconv
