#include "program/migration_step.hpp"

#include "host/console.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "program/failure_report.hpp"
#include "program/messages.hpp"

namespace reconv {
namespace {

int refuse(const MigrationStep& step, std::string_view why, int status) {
    console::error_line({messages::refusal(step.usage.name, why)});
    return status;
}

}  // namespace

int run_migration_step(const MigrationStep& step, int argc, char** argv) {
    // Fatal errors first: an answer that standard output does not take (a closed pipe, a
    // full disk) ends the program with its run-time error, as any console line does.
    fatal::install(step.fatal_line);
    // Asked how it works, or given a wrong command line, a program answers before it
    // looks for any file: it must never start rewriting data instead.
    const CommandLine command = read_command_line(argc, argv, step.usage);
    if (command.exit_status) return *command.exit_status;
    failure_report::install();
    host::set_program_argument(argv[0]);

    const Resolution found = resolve_data_dir(command.data_dir);
    if (found.error) return refuse(step, messages::data_dir_error(*found.error), found.error->status());

    // Every file is opened relative to the directory opened here, once, along links of
    // trusted owners only: a directory reached through another account's link is not
    // the one the user named.
    DataDirectory dir{found.data_dir};
    std::string refused_link;
    const int opened = found.is_current_directory
                           ? host::open_directory(".", dir.handle)
                           : host::open_directory_path(found.data_dir, dir.handle, &refused_link);
    if (!refused_link.empty())
        return refuse(step, messages::data_dir_link_refused(dir.text, refused_link), kUsageStatus);
    if (opened != 0 && opened != host::kFileNotFound && opened != host::kPathNotFound)
        return refuse(step, messages::data_dir_unreadable(dir.text),
                      static_cast<int>(fatal::runtime_error_number(opened)));
    // Two programs in one directory would share its temporary files: one at a time.
    if (dir.handle != host::kNoHandle) {
        const int locked = host::lock_directory(dir.handle);
        if (locked == host::kSharingViolation)
            return refuse(step, messages::data_dir_in_use(dir.text), host::kSharingViolation);
        if (locked != 0) return refuse(step, messages::data_dir_not_lockable(dir.text), host::kSharingViolation);
    }

    for (const std::string_view line : messages::banner(step.banner_first_line)) console::line(line);
    const RunKind run = command.dry_run ? RunKind::dry : RunKind::real;
    bool passed_over = false;
    for (const DataFileKind& kind : data_file_kinds()) {
        DataFileStep file(dir, kind, run);
        passed_over |= step.handle_file(file) == FileOutcome::passed_over;
    }
    // A real run ends normally whatever each file's outcome: its lines tell them. A dry
    // run is the gate a script asks before the real one.
    return run == RunKind::dry && passed_over ? kDryRunWouldPassOver : 0;
}

}  // namespace reconv
