// reconv2, step two of the migration: rebuilds each data file in the new layout, its
// decimal values read back from the value files that reconv1 wrote.
#include <memory>

#include "converter/backup_directory.hpp"
#include "converter/convert_file.hpp"
#include "converter/old_file_release.hpp"
#include "converter/restore_file.hpp"
#include "program/migration_step.hpp"
#include "program/new_file.hpp"

namespace {

// The backup directory of the run, where one is named, and the step for each data file:
// converted, its old files kept there, or with --restore put back from there.
reconv::RunPlan plan_run(const reconv::CommandLine& command, const reconv::DataDirectory&) {
    reconv::BackupDirectory backup;
    reconv::RunPlan plan = reconv::plan_backup(command, backup);
    if (backup.use == reconv::BackupDirectory::Use::restore)
        plan.handle_file = [kept = backup.kept, listing = backup.listing](reconv::DataFileStep& file) {
            return reconv::restore_file(file, kept, *listing);
        };
    else
        plan.handle_file = [backup, room = std::make_shared<reconv::DryRunRoom>()](reconv::DataFileStep& file) {
            return reconv::convert_file(file, backup, *room);
        };
    return plan;
}

constexpr reconv::MigrationStep kStep{
    .usage = {.name = "reconv2",
              .program = reconv::Program::reconv2,
              .summary = "Step two of migrating the VELDOR/2 gamma data files to the new record layout.\n"
                         "Rebuilds GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX in the data directory in the\n"
                         "new layout, taking every decimal value from the value file GRPFILE.TXT,\n"
                         "FAREAS.TXT or NODEFILE.TXT that reconv1 wrote. The new records go to\n"
                         "GRPFILE.TMP, FAREAS.TMP or NODEFILE.TMP first, which then replaces the data\n"
                         "file. The value files stay. It rewrites the data files: keep the old ones with\n"
                         "--backup, or back up the data directory first; reconv-verify compares the\n"
                         "backup with the result.\n",
              .fatal_line = "Runtime error N at XXXXXXXX TID=T.",
              .error_examples = "       5 access denied, 144 disk full (also under standard output), 147 a pipe\n"
                                "       on standard output whose reader is gone, 101 a record written only in\n"
                                "       part, 205 a value too large for a 6-byte real, 32 the temporary file was\n"
                                "       replaced by another program before it could take the data file's place.\n"},
    .fatal_line = reconv::fatal::FatalLine::with_thread_id,
    .banner_first_line = "RECONV - This program is step two in updating your VELDOR/2 gamma files to",
    .plan_run = plan_run,
};

}  // namespace

int main(int argc, char** argv) {
    // A new file short of room waits first for the old files let go before it.
    reconv::find_room_by(reconv::let_old_files_go);
    const int status = reconv::run_migration_step(kStep, argc, argv);
    reconv::wait_for_old_file_releases();
    return status;
}
