// The main sequence both programs share: read the command line, set up fatal-error
// reporting, resolve the data directory once, open it and take its lock, write the
// banner, then handle the group, area and node file in that order with the program's own
// procedure, and end normally.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/fatal.hpp"
#include "program/data_dir.hpp"
#include "program/usage.hpp"
#include "records/data_files.hpp"

namespace reconv {

// What became of one data file: the dry run's status counts those passed over.
enum class FileOutcome {
    absent,       // not there: nothing to do
    done,         // migrated, or in a dry run: would be
    passed_over,  // left as it was, for the reason its line gave
};

// A dry run does everything but create, write, remove or rename a file.
enum class RunKind { real, dry };

// What a program's own options make of a run, decided with the data directory locked and
// before the banner.
struct RunPlan {
    std::optional<int> end_with;     // the program ends here with this status, its line written
    std::string line;                // said once after the banner, where not empty
    bool passed_over_fails = false;  // a real run too ends with 1 where a file was passed over
};

struct MigrationStep {
    UsageText usage;
    fatal::FatalLine fatal_line;
    std::string_view banner_first_line;
    FileOutcome (*handle_file)(const DataDirectory& dir, const DataFileKind& kind, RunKind run);
    RunPlan (*plan_run)(const CommandLine& command, const DataDirectory& dir) = nullptr;
};

// A dry run ends with this status when a real run would not migrate every data file there.
inline constexpr int kDryRunWouldPassOver = 1;

int run_migration_step(const MigrationStep& step, int argc, char** argv);

}  // namespace reconv
