#include "common/migration_step.hpp"

#include "common/banner.hpp"
#include "common/data_dir.hpp"
#include "common/host.hpp"

namespace reconv {

int run_migration_step(const MigrationStep& step, int argc, char** argv) {
    // Asked how it works, a program answers before it looks for any file: it must never
    // start rewriting data instead.
    if (const auto status = answer_information_request(argc, argv, step.usage)) return *status;
    fatal::install(step.variant);
    host::set_program_argument(argv[0]);

    const std::string data_dir = resolve_data_dir();
    write_banner(step.banner_first_line);
    for (const DataFileKind& kind : data_file_kinds()) step.handle_file(data_dir, kind);
    return 0;
}

}  // namespace reconv
