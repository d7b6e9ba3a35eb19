// The main sequence both programs share: answer -h/--help/--version before anything
// else, set up fatal-error reporting, resolve the data directory once, write the banner,
// then handle the group, area and node file in that order with the program's own
// procedure, and end normally.
#pragma once

#include <string>
#include <string_view>

#include "common/data_files.hpp"
#include "common/fatal.hpp"
#include "common/usage.hpp"

namespace reconv {

struct MigrationStep {
    UsageText usage;
    fatal::Variant variant;
    std::string_view banner_first_line;
    void (*handle_file)(const std::string& data_dir, const DataFileKind& kind);
};

int run_migration_step(const MigrationStep& step, int argc, char** argv);

}  // namespace reconv
