#include "converter/backup_directory.hpp"

#include <vector>

#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "files/private_directory.hpp"
#include "host/console.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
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

// Opens and locks the directory, which the plan then names. Its way is walked as the data
// directory's is: through links of trusted owners only, so that another account's link
// never makes the old files be kept in, or put back from, a directory of its choosing.
RunPlan open_and_lock(const std::string& path, bool must_be_empty, DataDirectory& backup) {
    host::Handle handle = host::kNoHandle;
    std::string refused_link;
    const int opened = files::open_directory_path(path, handle, &refused_link);
    if (!refused_link.empty()) return refuse(messages::data_dir_link_refused(backup.text, refused_link), kUsageStatus);
    if (opened != 0) return refuse(messages::backup_unreadable(path), kUsageStatus);
    backup.handle = handle;
    if (must_be_empty) {
        std::vector<std::string> names;
        if (host::entry_names(handle, names) != 0) return refuse(messages::backup_unreadable(path), kUsageStatus);
        if (!names.empty()) return refuse(messages::backup_not_new_or_empty(path), kUsageStatus);
    }
    const int locked = host::lock_directory(handle);
    if (locked == host::kSharingViolation) return refuse(messages::backup_in_use(backup.text), host::kSharingViolation);
    if (locked != 0) return refuse(messages::backup_not_lockable(backup.text), host::kSharingViolation);
    return {};
}

RunPlan plan_keep(const std::string& path, bool dry_run, BackupDirectory& backup) {
    backup.use = BackupDirectory::Use::keep;
    // A refused link on the way is told by the walk that opens the directory.
    const files::PathKind kind = files::path_kind(path);
    if (kind == files::PathKind::other) return refuse(messages::backup_not_new_or_empty(path), kUsageStatus);
    if (kind == files::PathKind::missing && !dry_run) {
        if (const int code = files::make_private_directory(path))
            return refuse(messages::backup_not_created(path, code), kUsageStatus);
        // The new directory's own entry is durable before anything is kept in it: a power
        // cut must not take it, and the old files with it, after a data file is replaced.
        host::OwnedHandle parent;
        if (files::open_directory_path(host::with_trailing_separator(path) + "..", parent.receive()) != 0 ||
            host::sync_directory(parent.get()) != 0)
            return refuse(messages::backup_unreadable(path), kUsageStatus);
    }
    if (kind != files::PathKind::missing || !dry_run) {
        RunPlan opened = open_and_lock(path, true, backup.kept);
        if (opened.end_with) return opened;
    }
    RunPlan plan;
    plan.line = messages::old_files_kept_in(backup.kept.text, dry_run);
    return plan;
}

RunPlan plan_restore(const std::string& path, bool dry_run, BackupDirectory& backup) {
    backup.use = BackupDirectory::Use::restore;
    const files::PathKind kind = files::path_kind(path);
    if (kind != files::PathKind::directory && kind != files::PathKind::refused_link)
        return refuse(messages::backup_not_a_directory(path), kUsageStatus);
    RunPlan opened = open_and_lock(path, false, backup.kept);
    if (opened.end_with) return opened;
    // The restore's status tells whether every kept file was put back.
    RunPlan plan;
    plan.line = messages::old_files_put_back_from(backup.kept.text, dry_run);
    plan.passed_over_fails = true;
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
