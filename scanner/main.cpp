// reconv1, step one of the migration: writes each data file's decimal values into a
// value file beside it, for reconv2 to build the new records from.
#include "common/banner.hpp"
#include "common/data_dir.hpp"
#include "common/data_files.hpp"
#include "common/fatal.hpp"
#include "common/host.hpp"
#include "scanner/scan_file.hpp"

int main(int, char** argv) {
    using namespace reconv;
    fatal::install(fatal::Variant::scanner);
    host::set_program_argument(argv[0]);

    const std::string data_dir = resolve_data_dir();

    write_banner("RECONV - This program is step one in updating your VELDOR/2 gamma files to");

    for (const DataFileKind& kind : data_file_kinds()) scan_file(data_dir, kind);
    return 0;
}
