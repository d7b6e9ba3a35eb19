// reconv1, step one of the migration: writes each data file's decimal values into a
// value file beside it, for reconv2 to build the new records from.
#include "common/banner.hpp"
#include "common/data_dir.hpp"
#include "common/data_files.hpp"
#include "common/fatal.hpp"
#include "common/host.hpp"
#include "common/usage.hpp"
#include "scanner/scan_file.hpp"

namespace {

constexpr reconv::UsageText kUsage{
    "reconv1",
    "Step one of migrating the VELDOR/2 gamma data files to the new record layout.\n"
    "Reads GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX in the data directory and writes\n"
    "each record's decimal values, with two decimals, to GRPFILE.TXT, FAREAS.TXT and\n"
    "NODEFILE.TXT beside them. It changes no data file. Run reconv2 afterwards.\n",
    "Runtime error N at XXXXXXXX.",
    "  5 (access denied), 144 (disk full), 101 (a line written only in part).\n",
};

}  // namespace

int main(int argc, char** argv) {
    using namespace reconv;
    // Asked how it works, the program answers before it looks for any file.
    if (const auto status = answer_information_request(argc, argv, kUsage)) return *status;
    fatal::install(fatal::Variant::scanner);
    host::set_program_argument(argv[0]);

    const std::string data_dir = resolve_data_dir();

    write_banner("RECONV - This program is step one in updating your VELDOR/2 gamma files to");

    for (const DataFileKind& kind : data_file_kinds()) scan_file(data_dir, kind);
    return 0;
}
