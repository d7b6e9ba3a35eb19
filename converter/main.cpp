// reconv2, step two of the migration: rebuilds each data file in the new layout, its
// decimal values read back from the value files that reconv1 wrote.
#include "converter/backup_directory.hpp"
#include "converter/convert_file.hpp"
#include "converter/old_file_release.hpp"
#include "converter/restore_file.hpp"
#include "program/migration_step.hpp"

namespace {

// The backup directory of the run, where one is named, and the step for each data file:
// converted, its old files kept there, or with --restore put back from there.
reconv::RunPlan plan_run(const reconv::CommandLine& command, const reconv::DataDirectory&) {
    reconv::BackupDirectory backup;
    reconv::RunPlan plan = reconv::plan_backup(command, backup);
    if (backup.use == reconv::BackupDirectory::Use::restore)
        plan.handle_file = [kept = backup.kept](reconv::DataFileStep& file) {
            return reconv::restore_file(file, kept);
        };
    else plan.handle_file = [backup](reconv::DataFileStep& file) { return reconv::convert_file(file, backup); };
    return plan;
}

constexpr reconv::MigrationStep kStep{
    .usage = {"reconv2",
              "Step two of migrating the VELDOR/2 gamma data files to the new record layout.\n"
              "Rebuilds GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX in the data directory in the new\n"
              "layout, taking every decimal value from the value file GRPFILE.TXT, FAREAS.TXT or\n"
              "NODEFILE.TXT that reconv1 wrote. The new records go to GRPFILE.TMP, FAREAS.TMP or\n"
              "NODEFILE.TMP first, which then replaces the data file. The value files stay.\n"
              "It rewrites the data files: keep the old ones with --backup, or back up the data\n"
              "directory first; reconv-verify compares the backup with the result.\n",
              "Runtime error N at XXXXXXXX TID=T.",
              "       5 access denied, 144 disk full (also under standard output), 147 a pipe\n"
              "       on standard output whose reader is gone, 101 a record written only in\n"
              "       part, 205 a value too large for a 6-byte real, 32 the temporary file was\n"
              "       replaced by another program before it could take the data file's place.\n",
              "  -n, --dry-run       do all a conversion does but create, write, remove or\n"
              "                      rename a file: each data file's line says what the\n"
              "                      conversion would do (\"GRPFILE.VDX can be converted, 12\n"
              "                      records\"); the status is 0 when it would convert every\n"
              "                      data file there, 1 otherwise. A gate for scripts:\n"
              "                      reconv2 --dry-run DATADIR && reconv2 DATADIR\n",
              "  --backup BACKUP     before a data file is replaced, keep it and its value file\n"
              "                      in BACKUP, a new directory (made readable by this account\n"
              "                      alone) or an empty one: as a second link to the old file\n"
              "                      where BACKUP lies on the same file system (no byte\n"
              "                      copied), else as a durable copy with its owner, bits,\n"
              "                      access list and times. A file that cannot be kept is\n"
              "                      passed over. reconv-verify BACKUP DATADIR checks the result.\n"
              "  --restore BACKUP    put each data file kept in BACKUP back, where the data\n"
              "                      file is still exactly what its conversion wrote; one the\n"
              "                      application changed since is told and left as it is. The\n"
              "                      status is 0 only when every kept file was put back, 1\n"
              "                      otherwise. -n with either says what it would do;\n"
              "                      --backup and --restore exclude each other, and may stand\n"
              "                      with -n in any order before DATADIR.\n"},
    .fatal_line = reconv::fatal::FatalLine::with_thread_id,
    .banner_first_line = "RECONV - This program is step two in updating your VELDOR/2 gamma files to",
    .plan_run = plan_run,
};

}  // namespace

int main(int argc, char** argv) {
    const int status = reconv::run_migration_step(kStep, argc, argv);
    reconv::wait_for_old_file_releases();
    return status;
}
