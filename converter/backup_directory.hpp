// The directory that --backup keeps the old data files in, or --restore puts them back
// from: chosen, made or checked, opened and locked once, before the banner, for the run.
#pragma once

#include <memory>

#include "program/data_dir.hpp"
#include "program/migration_step.hpp"
#include "program/run_listing.hpp"
#include "program/usage.hpp"

namespace reconv {

struct BackupDirectory {
    enum class Use { none, keep, restore };
    Use use = Use::none;
    // Its text ends in the separator. A dry run's directory that does not exist yet has no
    // handle: nothing would be in it.
    DataDirectory kept;
    // The restore's one listing of it, shared by every data file's step.
    std::shared_ptr<RunListing> listing;
};

// Checks the directory the command line names, makes it where --backup names a new one
// (not in a dry run), opens and locks it as `backup`: one run at a time keeps files there
// or takes them from there. A directory that cannot serve ends the program here.
RunPlan plan_backup(const CommandLine& command, BackupDirectory& backup);

}  // namespace reconv
