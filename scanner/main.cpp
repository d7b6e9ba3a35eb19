// reconv1, step one of the migration: writes each data file's decimal values into a
// value file beside it, for reconv2 to build the new records from.
#include "program/migration_step.hpp"
#include "scanner/scan_file.hpp"

namespace {

constexpr reconv::MigrationStep kStep{
    .usage = {.name = "reconv1",
              .program = reconv::Program::reconv1,
              .summary = "Step one of migrating the VELDOR/2 gamma data files to the new record layout.\n"
                         "Reads GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX in the data directory and writes\n"
                         "each record's decimal values, with two decimals, to GRPFILE.TXT, FAREAS.TXT and\n"
                         "NODEFILE.TXT beside them. It changes no data file. Run reconv2 afterwards.\n",
              .fatal_line = "Runtime error N at XXXXXXXX.",
              .error_examples = "       5 access denied, 144 disk full (also under standard output), 147 a pipe\n"
                                "       on standard output whose reader is gone, 101 a value-file line written\n"
                                "       only in part.\n"},
    .fatal_line = reconv::fatal::FatalLine::without_thread_id,
    .banner_first_line = "RECONV - This program is step one in updating your VELDOR/2 gamma files to",
    .handle_file = reconv::scan_file,
};

}  // namespace

int main(int argc, char** argv) { return reconv::run_migration_step(kStep, argc, argv); }
