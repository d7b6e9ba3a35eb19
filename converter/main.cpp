// reconv2, step two of the migration: rebuilds each data file in the new layout, its
// decimal values read back from the value files that reconv1 wrote.
#include "common/banner.hpp"
#include "common/data_dir.hpp"
#include "common/data_files.hpp"
#include "common/fatal.hpp"
#include "common/host.hpp"
#include "common/usage.hpp"
#include "converter/convert_file.hpp"

namespace {

constexpr reconv::UsageText kUsage{
    "reconv2",
    "Step two of migrating the VELDOR/2 gamma data files to the new record layout.\n"
    "Rebuilds GRPFILE.VDX, FAREAS.VDX and NODEFILE.VDX in the data directory in the new\n"
    "layout, taking every decimal value from the value file GRPFILE.TXT, FAREAS.TXT or\n"
    "NODEFILE.TXT that reconv1 wrote. The new records go to GRPFILE.TMP, FAREAS.TMP or\n"
    "NODEFILE.TMP first, which then replaces the data file. The value files stay.\n"
    "It rewrites the data files: back up the data directory first; reconv-verify\n"
    "compares the backup with the result.\n",
    "Runtime error N at XXXXXXXX TID=T.",
    "  5 (access denied), 144 (disk full), 205 (a value too large for a 6-byte real).\n",
};

}  // namespace

int main(int argc, char** argv) {
    using namespace reconv;
    // Asked how it works, the program answers before it looks for any file: it must
    // never start converting instead.
    if (const auto status = answer_information_request(argc, argv, kUsage)) return *status;
    fatal::install(fatal::Variant::converter);
    host::set_program_argument(argv[0]);

    const std::string data_dir = resolve_data_dir();

    write_banner("RECONV - This program is step two in updating your VELDOR/2 gamma files to");

    for (const DataFileKind& kind : data_file_kinds()) convert_file(data_dir, kind);
    return 0;
}
