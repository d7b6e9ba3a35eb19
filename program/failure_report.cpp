/*
 * Words the last report of a run that a failure ends. Guards and data_file_replaced() keep the
 * state of the current data file in file-wide variables, and the reporting functions read it when
 * something fails. These build their line in place, hand it to the run report or the console, and
 * only then raise the run-time error. The variables are views, so the text given to a guard must
 * outlive it.
 */
#include "program/failure_report.hpp"

#include "host/console.hpp"
#include "host/platform_codes.hpp"
#include "host/run_time_errors.hpp"
#include "program/messages.hpp"
#include "program/run_report.hpp"
#include "program/unfinished_file.hpp"

namespace reconv::failure_report {
namespace {

// The data file whose old content is still under its name, or empty; once it is replaced,
// what replaced it. One at a time: the programs handle their data files one after the
// other, on the main thread.
std::string_view kept_data_file;
messages::Replacement replaced_by = messages::Replacement::new_records;
// Where the data file's old records are kept, or empty.
std::string_view old_records_kept_in;

// Only reports: the checked operation that calls it raises the error afterwards. The unfinished
// file is added to the line before the line is handed on.
void report(const fatal::Operation& failed, int code, unsigned number) noexcept {
    messages::InPlaceLine line;
    messages::operation_failed(line, failed, code, number, kept_data_file, replaced_by);
    put_unfinished_file(line);
    run_report::file_ends_in_place(FileOutcome::failed, Why::operation_failed, static_cast<int>(number),
                                   messages::error_words(code, number), line.view());
}

}  // namespace

void install() noexcept { fatal::set_failure_reporter(report); }

DataFileKept::DataFileKept(std::string_view data_name) noexcept { kept_data_file = data_name; }

// Clears and does not restore an earlier name, so these guards must not be nested. After
// data_file_replaced() it finds the name already empty.
DataFileKept::~DataFileKept() { kept_data_file = {}; }

void data_file_replaced(messages::Replacement by) noexcept {
    kept_data_file = {};
    replaced_by = by;
}

OldRecordsKept::OldRecordsKept(std::string_view kept_in) noexcept { old_records_kept_in = kept_in; }

OldRecordsKept::~OldRecordsKept() { old_records_kept_in = {}; }

void replaced_by_another(const DataFileKind& kind, const char* file, unsigned line) noexcept {
    messages::InPlaceLine text;
    messages::replaced_by_another(text, kind, old_records_kept_in);
    console::line_in_place(text.view());
    fatal::runtime_error(fatal::runtime_error_number(host::kSharingViolation), file, line);
}

// Any other code, 0 included, returns to the caller. `file` and `line` are passed on so that the
// error names the caller's place, not this one.
void end_if_no_room(int code, const fatal::Operation& failed, const char* file, unsigned line) noexcept {
    if (code == host::kDiskFull) fatal::io_check(code, failed, file, line);
}

void no_room(const DataFileKind& kind, std::uint64_t needed, std::optional<std::uint64_t> free, int code,
             host::SpaceShortage shortage, const char* file, unsigned line) noexcept {
    // Worked out once, so that the line, the run report and the final error carry the same number.
    const unsigned number = fatal::runtime_error_number(code);
    messages::InPlaceLine text;
    messages::reserving_failed(text, kind, needed, free, code, number, shortage);
    run_report::file_ends_in_place(FileOutcome::failed, Why::new_file_does_not_fit, static_cast<int>(number),
                                   messages::error_words(code, number, shortage), text.view());
    fatal::runtime_error(number, file, line);
}

void value_too_large(const DataFileKind& kind, std::uint64_t line_number, std::size_t column, const char* file,
                     unsigned line) noexcept {
    messages::InPlaceLine text;
    messages::value_too_large(text, kind, line_number, column);
    put_unfinished_file(text);
    // No host call failed here, so the run report gets 0 and no error words; the number appears
    // only in the run-time error below.
    run_report::file_ends_in_place(FileOutcome::failed, Why::value_too_large, 0, {}, text.view());
    fatal::runtime_error(kRealOverflow, file, line);
}

}  // namespace reconv::failure_report
