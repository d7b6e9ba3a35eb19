/*
 * Keeps what the report says of the whole run and writes that object once, whichever way the run
 * ends. After begin() has opened the report and hooked the fatal path and the break handler,
 * run_line() collects lines, and FileInProgress marks the data file that an early end is told for.
 * The normal end builds its object in a string; the other two ends write in place, since they may
 * not allocate. One flag, shared by all three, prevents a second run object.
 */
#include "program/run_report.hpp"

#include <vector>

#include "files/break_removal.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/fixed_text.hpp"
#include "program/report_objects.hpp"
#include "program/report_output.hpp"
#include "program/report_words.hpp"
#include "program/usage.hpp"

namespace reconv::run_report {
namespace {

// What the run's object says, recorded on the main thread as the run goes and read on
// the way out, perhaps in a signal handler: nothing there allocates.
struct Run {
    // A view, not a copy: the text given to begin() must last until the run's object is written.
    std::string_view program;
    std::string data_directory;
    bool dry_run = false;
    std::vector<std::string> lines;
    bool told = false;  // its object is written: a run has one
};
Run run;

// Cleared by whichever comes first: file_told(), file_ends_in_place() or the end of the
// FileInProgress. Once it is null, file_ends_in_place() still writes its line but no object.
const DataFileStep* in_progress = nullptr;

// The line on standard error that says standard output took none, kept for the run's object.
host::FixedText<console::kInPlaceMax> output_failure;

struct StringOut {
    std::string& text;
    void put(std::string_view piece) { text.append(piece); }
};

report_objects::RunFields run_fields(std::optional<int> status, RunEnd end,
                                     std::span<const std::string_view> errors) noexcept {
    return {run.program, version(), run.data_directory, run.dry_run, status, run_end_word(end), run.lines, errors};
}

// Writes the run's object on the way out, once.
void run_object_in_place(std::optional<int> status, RunEnd end, std::string_view fatal_line) noexcept {
    if (run.told || !report_output::is_open()) return;
    // Set before the writing starts, so that a failure or break signal in the middle of it does
    // not begin a second object.
    run.told = true;
    std::string_view errors[2];
    std::size_t count = 0;
    if (!output_failure.view().empty()) errors[count++] = output_failure.view();
    if (!fatal_line.empty()) errors[count++] = fatal_line;
    report_output::InPlaceWriter out;
    report_objects::put_run(out, run_fields(status, end, {errors, count}));
}

void on_run_time_error(unsigned number, std::string_view fatal_line) noexcept {
    run_object_in_place(static_cast<int>(number), RunEnd::run_time_error, fatal_line);
}

// A break signal gives the run no exit status, hence nullopt instead of a number.
void on_break_signal() noexcept { run_object_in_place(std::nullopt, RunEnd::break_signal, {}); }

}  // namespace

std::optional<int> begin(std::string_view program, const std::string& path, std::string_view data_directory,
                         bool dry_run) {
    // A refused report leaves the run unrecorded and both hooks unset.
    if (std::optional<int> refused = report_output::open(program, path)) return refused;
    run.program = program;
    run.data_directory = data_directory;
    run.dry_run = dry_run;
    // The hooks come last: once set, they may read `run` at any moment, so its fields must be
    // complete by then.
    fatal::set_end_recorder(on_run_time_error);
    files::end_breaks_with(on_break_signal);
    return std::nullopt;
}

FileInProgress::FileInProgress(const DataFileStep& step) noexcept { in_progress = &step; }
FileInProgress::~FileInProgress() { in_progress = nullptr; }
void file_told() noexcept { in_progress = nullptr; }

bool replaces_console() noexcept { return report_output::replaces_console(); }

void run_line(std::string_view line) {
    // Recorded before it is printed, so that the run's object has the line even if printing it
    // ends the run.
    if (report_output::is_open()) run.lines.emplace_back(line);
    if (!replaces_console()) console::line(line);
}

void run_ends(int status) {
    if (run.told || !report_output::is_open()) return;
    run.told = true;
    std::string object;
    StringOut out{object};
    report_objects::put_run(out, run_fields(status, RunEnd::normally, {}));
    report_output::write(object);
}

void file_ends_in_place(FileOutcome outcome, Why why, int code, std::string_view words,
                        std::string_view line) noexcept {
    if (const DataFileStep* step = in_progress; step != nullptr && report_output::is_open()) {
        // Cleared before the object is written, so that a second call on the way out cannot write
        // another for the same file.
        in_progress = nullptr;
        const DataFileKind& kind = step->kind();
        const report_objects::CauseFields cause{cause_word(why), code, words, line};
        const std::string_view name = step->name().empty() ? kind.data_name : std::string_view(step->name());
        report_output::InPlaceWriter out;
        report_objects::put_file(out, {kind.data_name, name, outcome_word(outcome), step->records(), {&cause, 1}});
    }
    if (!replaces_console()) console::line_in_place(line);
}

void error_line_in_place(std::string_view line) noexcept { output_failure.put(line); }

}  // namespace reconv::run_report
