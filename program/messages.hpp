// Every line that reconv1, reconv2 and reconv-verify write, in their own words: the other
// rooms return what happened as values (a data file's report, a misfit, a reason for
// refusing a directory, what reconv-verify found), and the lines are made of them here
// (messages.cpp, and reconv-verify's findings in messages_verify.cpp), so that a message is
// changed here alone. Each function is one line, without its line end; the console
// writes it (a data file's lines through the reporter, reporter.hpp).
//
// Elsewhere, by design: the usage text and the --version answer (the programs' own
// document: program/usage.cpp from the options table, program/options.cpp, and each
// program's part in its main.cpp table), the fatal run-time error line (host/fatal.cpp:
// it is made without allocating, in a signal handler as well).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_rules.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/fixed_text.hpp"
#include "host/host.hpp"
#include "program/data_dir.hpp"
#include "program/file_report.hpp"
#include "program/verify_report.hpp"
#include "records/data_files.hpp"
#include "valuefile/value_file_fit.hpp"

namespace reconv::messages {

// Every name, path and text from outside is shown as program/quoting.hpp shows it: in the
// lines before the banner always in quotes, so that an empty one shows; elsewhere bare
// where it is plain text, as those lines have always shown a path.

// --- Standard error, before the banner: the program ends and touches nothing --------

// The line as written: the program's name, then why it ends (one of the reasons below).
std::string refusal(std::string_view program, std::string_view why);

// A wrong command line; a line that tells where the usage is shown follows.
std::string unknown_option(std::string_view option);
std::string more_than_one_argument();
std::string option_twice(std::string_view option);
// "--dry-run=yes": an argument behind "=" for an option that takes none.
std::string option_takes_no_argument(std::string_view option);
// "--backup needs a directory": `what` is what the option's argument names.
std::string option_needs(std::string_view option, std::string_view what);
// "--backup and --restore cannot be given together"
std::string options_exclude(std::string_view first, std::string_view second);
// reconv-verify's operands.
std::string two_directories_expected();
std::string not_a_directory(std::string_view named);

// The directory of --backup or --restore, as the user named it.
std::string backup_not_new_or_empty(std::string_view backup);
std::string backup_not_created(std::string_view backup, int code);
std::string backup_not_a_directory(std::string_view backup);
std::string backup_unreadable(std::string_view backup, int code);
std::string backup_in_use(std::string_view backup);
std::string backup_not_lockable(std::string_view backup);

// The report of --report, as the user named it: not made for `code`, or a name it cannot
// have (none of a file, or one of the programs' own files).
std::string report_not_made(std::string_view report, int code);
std::string report_not_a_file_name(std::string_view report);
std::string report_takes_a_programs_name(std::string_view report);
// What a failed write or sync of the report names, on the way to a run-time error: "the
// report '/srv/r.json'".
std::string report_named(std::string_view report);

std::string data_dir_error(const DataDirError& error);
// The look at the directory argument, or at what VELDOR names, failed otherwise than with
// no such entry: "cannot tell whether '/srv/veldor' is a directory (error 5: access denied)".
std::string argument_not_looked_at(std::string_view argument, int code);
std::string veldor_not_looked_at(std::string_view value, int code);
std::string data_dir_unreadable(std::string_view dir);
// A symbolic link on the way to the data directory that the trusted-owner rule refuses:
// "'/srv/veldor/': the link '/home/eve/d' is another account's, not followed".
std::string data_dir_link_refused(std::string_view dir, std::string_view link);
std::string data_dir_in_use(std::string_view dir);
std::string data_dir_not_lockable(std::string_view dir);

// reconv-verify, before it checks a file: the directories cannot be a migration's
// backup and result in the order given. `converted` names the backup's data files in the
// new layout.
std::string directories_swapped(std::string_view old_dir, std::string_view new_dir);
std::string backup_converted_already(std::string_view old_dir, std::span<const std::string_view> converted);

// --- The banner: the program's own first line, a shared one and an empty line --------

std::array<std::string_view, 3> banner(std::string_view first_line) noexcept;

// --- Standard output, one line per data file -----------------------------------------

// The line that tells `cause` of the data file of `report`: one of those below.
std::string told(const FileReport& report, const Cause& cause);

// `dir` is the data directory's text, ending in its separator.
std::string data_file_not_found(std::string_view dir, const DataFileKind& kind);
std::string data_file_format_incorrect(std::string_view dir, const DataFileKind& kind);
// Already converted (a migration interrupted after this file): nothing to do for it.
std::string data_file_in_new_layout(const DataFileKind& kind);
// `spellings`: every entry that could stand for `wanted`, in the order to show.
std::string name_ambiguous(std::string_view wanted, std::span<const std::string> spellings);

// A data file that does not open for reading and writing, with the host's code: it is
// passed over, and the program goes on with the next one.
std::string data_file_not_opened(const DataFileKind& kind, int code);

// reconv1
std::string scanned_correctly(const DataFileKind& kind);
// The data file changed while it was read (the application still running): the value
// file is removed.
std::string changed_while_scanned(const DataFileKind& kind);
// Appended to either: the value file the scan replaced differed from it from `edits.line`
// on, and is kept as `edits.kept_as`.
std::string with_edits_kept(std::string line, const DataFileKind& kind, const EditsKept& edits);
// The value file differs from the scan, and could not be kept aside: the data file is
// passed over, its value file left as it is.
std::string edited_value_file_not_kept(const DataFileKind& kind, const EditsKept& edits, int code);
// The value file there could not be read to tell whether it holds edits: the data file is
// passed over, its value file left as it is.
std::string value_file_not_read(const DataFileKind& kind, int code);

// reconv2
std::string value_file_not_found(const DataFileKind& kind);
// A value file that is not one the scanner wrote here (another name of another file, or
// another account's): never read, and the data file is passed over.
std::string value_file_not_the_scanners(const DataFileKind& kind, const files::SoleFileRefusal& refusal);
std::string temporary_file_not_created(const DataFileKind& kind, int code);
std::string value_file_misfit(const DataFileKind& kind, const LineMisfit& misfit);
std::string successfully_converted(const DataFileKind& kind);
// A dry run: the file would be converted.
std::string can_be_converted(const DataFileKind& kind, std::uint64_t records);
// The data file changed while it was converted: it is not replaced.
std::string changed_while_converted(const DataFileKind& kind);
// A dry run: the conversion would not find its room, on the data directory's file system
// beside the old file or on that of `backup`, the backup directory's text, where its
// copies go (NoRoom says which, and what it lacks), in what the file system gives an
// account without privileges.
std::string new_file_does_not_fit(const DataFileKind& kind, const NoRoom& room, std::string_view backup);
// A dry run: the rename of the new file over the data file would be refused by the
// directory's rules, told as the real run that ends there tells it.
std::string replacement_refused(const DataFileKind& kind, int code);

// A dry run that found none of the data files in `dir`: it may not be the data directory.
std::string no_data_file(std::string_view dir);
// reconv-verify found none of them in either directory.
std::string no_data_file_in_either();
// A dry run ends where a real run would end with run-time error `error`: the data files
// after that one, `not_looked_at`, are not looked at.
std::string real_run_ends_here(unsigned error, std::span<const DataFileKind> not_looked_at);
// reconv2 --backup and --restore; `backup` is the directory's text, ending in its separator.
// Once, after the banner: where the old files go, or come back from.
std::string old_files_kept_in(std::string_view backup, bool dry_run);
std::string old_files_put_back_from(std::string_view backup, bool dry_run);
// The old data file could not be kept: it is passed over.
std::string old_file_not_kept(const DataFileKind& kind, std::string_view backup, int code);
// The value file is not what the conversion read, as the copy to keep found it: the data
// file is passed over.
std::string value_file_changed_while_converted(const DataFileKind& kind);
// What was kept for a data file then passed over could not be removed again.
std::string kept_files_left(const DataFileKind& kind, std::string_view backup, int code);
std::string restored(const DataFileKind& kind, std::string_view backup);
std::string can_be_restored(const DataFileKind& kind, std::string_view backup);
std::string nothing_kept(const DataFileKind& kind, std::string_view backup);
std::string already_the_old_file(const DataFileKind& kind);
std::string kept_value_file_missing(const DataFileKind& kind, std::string_view backup);
std::string restore_target_missing(std::string_view dir, const DataFileKind& kind);
// The data file is not what its conversion wrote: left as it is, and the way back by hand
// told, from the kept file `kept` (its spelling in the backup).
std::string changed_since_converted(const DataFileKind& kind, std::string_view backup, std::string_view kept);
// An entry of the backup under a kept file's name that is none this run may take back.
std::string kept_file_unusable(const DataFileKind& kind, std::string_view backup, const KeptFile& kept);
std::string not_restored(const DataFileKind& kind, int code);
// --restore from a directory that holds none of the data files: once, after the line that
// names it.
std::string nothing_kept_in(std::string_view backup);

// What the failure with platform code `code` was, in the words its line gives it: a want
// of space as itself, else the code's text, else that of the stored run-time error
// `number` (101, a short write); empty where none is known. `number` is the number the
// line shows: the run-time error on the way to one, else the code itself.
std::string_view error_words(int code, unsigned number,
                             host::SpaceShortage shortage = host::last_space_shortage()) noexcept;

// --- reconv-verify, standard output: each data file's line, and the lines before it ---
// (messages_verify.cpp). Each begins with the data file's name.

std::string verify_finding(const DataFileKind& kind, const verify_report::Finding& found);
std::string verify_note(const DataFileKind& kind, const verify_report::Note& note);

// --- Standard error, where it is a terminal: a sign of life on long work ------------

// "NODEFILE.VDX 1234 of 5678 records (21%)"
std::string progress(const DataFileKind& kind, std::uint64_t done, std::uint64_t total);

// --- Standard output, on the way to a run-time error ----------------------------------
// Made in place, without allocating: the fatal path may run in a signal handler.

using InPlaceLine = host::FixedText<console::kInPlaceMax>;

// What took the data file's place: the converter's new records, or the restore's kept old ones.
enum class Replacement { new_records, kept_old_records };

// "writing NODEFILE.TMP failed (error 144: the disk is full), NODEFILE.VDX left as it was":
// the failure's platform code `code` gives the words, and `number`, the run-time error
// that ends the program, the number; `kept` names the data file that still holds its old
// content, or is empty. After the rename ("GRPFILE.VDX holds the new records; checking it
// after the rename failed (error 31: general failure)"), `replaced_by` is what the data
// file holds now.
void operation_failed(InPlaceLine& line, const fatal::Operation& failed, int code, unsigned number,
                      std::string_view kept, Replacement replaced_by) noexcept;
// "reserving 8200000 bytes for GRPFILE.TMP failed (error 144: the disk is full, 6291456
// bytes free), GRPFILE.VDX left as it was": the new file's space not taken, for want of
// `shortage` where `code` is kDiskFull; `free` is left out where it is not known.
void reserving_failed(InPlaceLine& line, const DataFileKind& kind, std::uint64_t needed,
                      std::optional<std::uint64_t> free, int code, unsigned number,
                      host::SpaceShortage shortage) noexcept;
// "GRPFILE.VDX now holds a file this run did not write; its old records are gone": another
// file took the new file's name before the rename, which put it in the data file's place.
// `kept_in` is the directory where the old records are kept ("...; its old records are
// kept in /srv/before/"), or empty.
void replaced_by_another(InPlaceLine& line, const DataFileKind& kind, std::string_view kept_in) noexcept;
// "NODEFILE.TXT line 2 value 1 is too large for a 6-byte real, NODEFILE.VDX left as it was"
void value_too_large(InPlaceLine& line, const DataFileKind& kind, std::uint64_t line_number,
                     std::size_t column) noexcept;

// What a file the program was writing holds when the program ends before it is done.
enum class LeftBehind { incomplete_temporary_file, whole_temporary_file, incomplete_value_file };
// Appends "; NODEFILE.TMP, incomplete, is removed by the next run": `file` is the file left.
void put_left_behind(InPlaceLine& line, std::string_view file, LeftBehind state) noexcept;
// Appends "; the old GRPFILE.TXT is kept as GRPFILE.TXT.edited": the value file the
// unfinished one replaces, kept aside for its edits.
void put_replaced_one_kept(InPlaceLine& line, const DataFileKind& kind, std::string_view kept_as) noexcept;
// "reconv1: writing standard output failed (error 144: the disk is full)", on standard
// error: standard output took no line, a redirection to a full disk or a closed pipe.
// `code`, the write's platform code, gives the words, and `number` the number shown.
void standard_output_failed(InPlaceLine& line, std::string_view program, int code, unsigned number) noexcept;
// "interrupted: NODEFILE.VDX left as it was": a break signal ended the program.
void interrupted(InPlaceLine& line, const DataFileKind& kind) noexcept;

}  // namespace reconv::messages
