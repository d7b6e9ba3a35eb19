#include "program/migration_step.hpp"

#include <span>
#include <utility>

#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/console.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "program/failure_report.hpp"
#include "program/messages.hpp"
#include "program/output_failure.hpp"
#include "program/reporter.hpp"
#include "program/run_report.hpp"

namespace reconv {
namespace {

int refuse(const MigrationStep& step, std::string_view why, int status) {
    console::error_line({messages::refusal(step.usage.name, why)});
    return status;
}

// Every file is opened relative to the directory opened once, along links of trusted
// owners only: a directory reached through another account's link is not the one the
// user named. The directory the user named was opened by its first look already. The
// program ends here with the status returned, its line written.
std::optional<int> open_and_lock(const MigrationStep& step, Resolution& found, DataDirectory& dir) {
    std::string refused_link;
    const int opened = found.directory.is_open() ? (dir.handle = found.directory.release(), 0)
                       : found.is_current_directory
                           ? host::open_directory(".", dir.handle)
                           : files::open_directory_path(found.data_dir, dir.handle, &refused_link);
    if (!refused_link.empty())
        return refuse(step, messages::data_dir_link_refused(dir.text, refused_link), kUsageStatus);
    if (opened != 0 && !files::nothing_there(opened))
        return refuse(step, messages::data_dir_unreadable(dir.text),
                      static_cast<int>(fatal::runtime_error_number(opened)));
    // Two programs in one directory would share its temporary files: one at a time.
    if (dir.handle != host::kNoHandle) {
        const int locked = host::lock_directory(dir.handle);
        if (locked == host::kSharingViolation)
            return refuse(step, messages::data_dir_in_use(dir.text), host::kSharingViolation);
        if (locked != 0) return refuse(step, messages::data_dir_not_lockable(dir.text), host::kSharingViolation);
    }
    return std::nullopt;
}

// The group, area and node file in turn, each told by its report: the status the run ends with.
int handle_files(const MigrationStep& step, const RunPlan& plan, const DataDirectory& dir, RunKind run,
                 std::optional<files::Listing> listed) {
    const FileHandler handle_file = plan.handle_file ? plan.handle_file : FileHandler(step.handle_file);
    bool any_present = false;
    bool passed_over = false;
    const std::span<const DataFileKind> kinds = data_file_kinds();
    RunListing listing(dir, std::move(listed));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The step lives until its report is told: what it holds (the break signals among
        // them) is let go after its line.
        DataFileStep file(dir, listing, kinds[i], run);
        const run_report::FileInProgress in_progress(file);
        const FileReport report = handle_file(file);
        report_file(report);
        any_present |= report.outcome != FileOutcome::absent;
        passed_over |= report.outcome == FileOutcome::passed_over || report.outcome == FileOutcome::ends_run;
        if (report.outcome == FileOutcome::ends_run) {
            run_report::run_line(messages::real_run_ends_here(report.ending_error, kinds.subspan(i + 1)));
            break;
        }
    }
    // A real run ends normally whatever each file's outcome: its lines tell them. A dry
    // run is the gate a script asks before the real one: it passes only where the real
    // run would migrate every data file there, and there is at least one. The way back
    // tells by its status whether every file was kept, or every kept file put back.
    if (run == RunKind::real) return plan.passed_over_fails && passed_over ? kNotAllDone : 0;
    if (!any_present) run_report::run_line(messages::no_data_file(dir.text));
    return passed_over || !any_present ? kNotAllDone : 0;
}

}  // namespace

int run_migration_step(const MigrationStep& step, int argc, char** argv) {
    // Fatal errors first: an answer that standard output does not take (a closed pipe, a
    // full disk) ends the program with its run-time error, as any console line does,
    // after a line on standard error that says so in words.
    fatal::install(step.fatal_line);
    output_failure::tell_as(step.usage.name);
    // Asked how it works, or given a wrong command line, a program answers before it
    // looks for any file: it must never start rewriting data instead.
    const CommandLine command = read_command_line(argc, argv, step.usage);
    if (command.answer) console::line(*command.answer);
    if (command.exit_status) return *command.exit_status;
    failure_report::install();
    host::set_program_argument(argv[0]);

    Resolution found = resolve_data_dir(command.data_dir());
    if (found.error) return refuse(step, messages::data_dir_error(*found.error), found.error->status());
    DataDirectory dir{found.data_dir};
    if (const std::optional<int> refused = open_and_lock(step, found, dir)) return *refused;

    const RunPlan plan = step.plan_run != nullptr ? step.plan_run(command, dir) : RunPlan{};
    if (plan.end_with) return *plan.end_with;

    const bool dry_run = command.has(OptionKind::dry_run);
    // The report is made once the run is sure to start, so that a run refused before it
    // (another at work in the directory) leaves the report of an earlier run as it is.
    if (const std::optional<std::string>& report = command.argument(OptionKind::report)) {
        if (const std::optional<int> refused = run_report::begin(step.usage.name, *report, dir.text, dry_run))
            return *refused;
    }
    if (!run_report::replaces_console())
        for (const std::string_view line : messages::banner(step.banner_first_line)) console::line(line);
    if (!plan.line.empty()) run_report::run_line(plan.line);
    if (!plan.nothing_to_do.empty()) {
        run_report::run_line(plan.nothing_to_do);
        run_report::run_ends(kNotAllDone);
        return kNotAllDone;
    }
    const int status = handle_files(step, plan, dir, dry_run ? RunKind::dry : RunKind::real, std::move(found.listing));
    run_report::run_ends(status);
    return status;
}

}  // namespace reconv
