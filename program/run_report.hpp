// What the report a script reads (--report) says of the run: an object for each data file
// as its lines are told (reporter.cpp), and one for the run at its end, also where a
// run-time error or a break signal ends it. The lines of the run's own (after the banner)
// and the lines made in place on the way out come through here, so that with "-" they
// stand in the report instead of on standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"

namespace reconv::run_report {

// Before the banner, where the command line names a report: opens it (report_output.hpp)
// and records what the run's object says of the run. From then on a run-time error and a
// break signal write that object before the program ends. Where the report cannot be
// opened, the program ends with the status returned, its line written.
std::optional<int> begin(std::string_view program, const std::string& path, std::string_view data_directory,
                         bool dry_run);

// The data file whose step is under way while it lives: a run-time error or a break
// signal meanwhile ends the run at this file, and the report says so in its object.
class FileInProgress {
public:
    explicit FileInProgress(const DataFileStep& step) noexcept;
    ~FileInProgress();
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;
};
// The step's own report is being told: a failure from here on is not its file's.
void file_told() noexcept;

// Whether the report takes the place of the lines on standard output.
bool replaces_console() noexcept;

// A line of the run's own, after the banner: on standard output, unless the report takes
// its place, and in the run's object.
void run_line(std::string_view line);

// The run's end after its last data file, with `status`: the run's object.
void run_ends(int status);

// On the way out, in place: the line that ends the run at the file under way, `outcome`
// for `why`, with the number `code` that the line shows (0: none) and its `words`. Written
// on standard output unless the report takes its place, and in the file's object.
void file_ends_in_place(FileOutcome outcome, Why why, int code, std::string_view words, std::string_view line) noexcept;
// On the way out, in place: a line on standard error that tells why the run ends, for the
// run's object.
void error_line_in_place(std::string_view line) noexcept;

}  // namespace reconv::run_report
