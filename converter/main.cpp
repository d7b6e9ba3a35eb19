// reconv2, step two of the migration: rebuilds each data file in the new layout, its
// decimal values read back from the value files that reconv1 wrote.
#include "common/banner.hpp"
#include "common/data_dir.hpp"
#include "common/data_files.hpp"
#include "common/fatal.hpp"
#include "common/host.hpp"
#include "converter/convert_file.hpp"

int main(int, char** argv) {
    using namespace reconv;
    fatal::install(fatal::Variant::converter);
    host::set_program_argument(argv[0]);

    const std::string data_dir = resolve_data_dir();

    write_banner("RECONV - This program is step two in updating your VELDOR/2 gamma files to");

    for (const DataFileKind& kind : data_file_kinds()) convert_file(data_dir, kind);
    return 0;
}
