#include "converter/backup_directory.hpp"

#include <vector>

#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "program/messages.hpp"

namespace reconv {
namespace {

RunPlan refuse(std::string_view why, int status) {
    console::error_line({messages::refusal("reconv2", why)});
    RunPlan plan;
    plan.end_with = status;
    return plan;
}

// A look that failed otherwise than for want of an entry ends the program with its
// run-time error, as the data directory's does.
int failed_look_status(int code) { return static_cast<int>(fatal::runtime_error_number(code)); }

// The directory itself is reached as the data directory is: through links of trusted
// owners only, so that another account's link never makes the old files be kept in, or
// put back from, a directory of its choosing. `opened` is the walk's answer.
std::optional<RunPlan> refused_way(const std::string& path, int opened, const std::string& refused_link,
                                   const DataDirectory& backup) {
    if (!refused_link.empty()) return refuse(messages::data_dir_link_refused(backup.text, refused_link), kUsageStatus);
    if (opened != 0 && !files::nothing_there(opened))
        return refuse(messages::argument_not_looked_at(path, opened), failed_look_status(opened));
    return std::nullopt;
}

// Takes the directory's lock: one run at a time keeps files there or takes them from there.
RunPlan lock(const DataDirectory& backup) {
    const int locked = host::lock_directory(backup.handle);
    if (locked == host::kSharingViolation) return refuse(messages::backup_in_use(backup.text), host::kSharingViolation);
    if (locked != 0) return refuse(messages::backup_not_lockable(backup.text), host::kSharingViolation);
    return {};
}

// A directory that is there already: only an empty one takes the old files.
RunPlan take_existing(const std::string& path, DataDirectory& backup) {
    std::vector<std::string> names;
    if (const int code = host::entry_names(backup.handle, names))
        return refuse(messages::backup_unreadable(path, code), failed_look_status(code));
    if (!names.empty()) return refuse(messages::backup_not_new_or_empty(path), kUsageStatus);
    return lock(backup);
}

// A new directory, made in its parent as the walk to that parent reached it, so that a
// refusal on the way leaves no entry anywhere; a dry run only asks whether it could be.
RunPlan make_new(const std::string& path, bool dry_run, DataDirectory& backup) {
    std::string refused_link;
    const int code = dry_run ? files::directory_creation_refused(path, &refused_link)
                             : files::make_directory_path(path, backup.handle, &refused_link);
    if (!refused_link.empty()) return refuse(messages::data_dir_link_refused(backup.text, refused_link), kUsageStatus);
    if (code == host::kFileExists) return refuse(messages::backup_not_new_or_empty(path), kUsageStatus);
    if (code != 0) return refuse(messages::backup_not_created(path, code), kUsageStatus);
    return dry_run ? RunPlan{} : lock(backup);
}

RunPlan plan_keep(const std::string& path, bool dry_run, BackupDirectory& backup) {
    backup.use = BackupDirectory::Use::keep;
    std::string refused_link;
    const int opened = files::open_directory_path(path, backup.kept.handle, &refused_link);
    if (std::optional<RunPlan> refused = refused_way(path, opened, refused_link, backup.kept)) return *refused;
    RunPlan ready = opened == 0 ? take_existing(path, backup.kept) : make_new(path, dry_run, backup.kept);
    if (ready.end_with) return ready;
    RunPlan plan;
    plan.line = messages::old_files_kept_in(backup.kept.text, dry_run);
    // The status tells a script whether every data file there was converted and kept, so
    // that the way back can follow a run that did not do it all.
    plan.passed_over_fails = true;
    return plan;
}

// Whether anything stands in the directory under a data file's name, in any letter case.
bool holds_any_data_file(RunListing& listing) {
    const DirectoryEntries& entries = listing.entries();
    for (const DataFileKind& kind : data_file_kinds())
        if (entries.holds_in_any_case(kind.data_name)) return true;
    return false;
}

RunPlan plan_restore(const std::string& path, bool dry_run, BackupDirectory& backup) {
    backup.use = BackupDirectory::Use::restore;
    std::string refused_link;
    const int opened = files::open_directory_path(path, backup.kept.handle, &refused_link);
    if (std::optional<RunPlan> refused = refused_way(path, opened, refused_link, backup.kept)) return *refused;
    if (opened != 0) return refuse(messages::backup_not_a_directory(path), kUsageStatus);
    if (RunPlan locked = lock(backup.kept); locked.end_with) return locked;
    RunPlan plan;
    plan.line = messages::old_files_put_back_from(backup.kept.text, dry_run);
    // The restore's status tells whether every kept file was put back; a directory that
    // keeps none was named by mistake, and is told so once.
    plan.passed_over_fails = true;
    backup.listing = std::make_shared<RunListing>(backup.kept);
    if (!holds_any_data_file(*backup.listing)) plan.nothing_to_do = messages::nothing_kept_in(backup.kept.text);
    return plan;
}

}  // namespace

RunPlan plan_backup(const CommandLine& command, BackupDirectory& backup) {
    const bool keep = command.has(OptionKind::backup);
    const std::optional<std::string>& path = command.argument(keep ? OptionKind::backup : OptionKind::restore);
    if (!path) return {};
    backup.kept.text = host::with_trailing_separator(*path);
    const bool dry_run = command.has(OptionKind::dry_run);
    return keep ? plan_keep(*path, dry_run, backup) : plan_restore(*path, dry_run, backup);
}

}  // namespace reconv
