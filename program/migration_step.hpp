// The main sequence both programs share: read the command line, set up fatal-error
// reporting, resolve the data directory once, open it and take its lock, write the
// banner, then handle the group, area and node file in that order with the program's own
// procedure, each file's report told by the reporter, and end normally.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/fatal.hpp"
#include "program/data_file_step.hpp"
#include "program/file_report.hpp"
#include "program/usage.hpp"
#include "records/data_files.hpp"

namespace reconv {

// The program's step for one data file, given it before it has begun: what became of the
// file, and why.
using FileHandler = std::function<FileReport(DataFileStep& file)>;

// What a program's own options make of a run, decided with the data directory locked and
// before the banner.
struct RunPlan {
    std::optional<int> end_with;  // the program ends here with this status, its line written
    std::string line;             // said once after the banner, where not empty
    // Where not empty, the run finds nothing to do: this line follows `line`, no data file
    // is looked at, and the program ends with kNotAllDone.
    std::string nothing_to_do;
    bool passed_over_fails = false;  // a real run too ends with 1 where a file was passed over
    FileHandler handle_file;         // the step for each data file, where the plan chooses it
};

struct MigrationStep {
    UsageText usage;
    fatal::FatalLine fatal_line;
    std::string_view banner_first_line;
    // The program's step for each data file, where its plan does not choose one.
    FileReport (*handle_file)(DataFileStep& file) = nullptr;
    RunPlan (*plan_run)(const CommandLine& command, const DataDirectory& dir) = nullptr;
};

// The status of a run that did not do all it was asked, where its plan says so
// (passed_over_fails, nothing_to_do), and of a dry run that tells a real run would not
// migrate every data file there.
inline constexpr int kNotAllDone = 1;

int run_migration_step(const MigrationStep& step, int argc, char** argv);

}  // namespace reconv
