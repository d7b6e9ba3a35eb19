// The main sequence both programs share: read the command line, set up fatal-error
// reporting, resolve the data directory once, open it and take its lock, write the
// banner, then handle the group, area and node file in that order with the program's own
// procedure, and end normally.
#pragma once

#include <string_view>

#include "host/fatal.hpp"
#include "program/data_file_step.hpp"
#include "program/usage.hpp"
#include "records/data_files.hpp"

namespace reconv {

struct MigrationStep {
    UsageText usage;
    fatal::FatalLine fatal_line;
    std::string_view banner_first_line;
    // The program's step for one data file, given it before it has begun.
    FileOutcome (*handle_file)(DataFileStep& file);
};

// A dry run ends with this status when a real run would not migrate every data file there.
inline constexpr int kDryRunWouldPassOver = 1;

int run_migration_step(const MigrationStep& step, int argc, char** argv);

}  // namespace reconv
