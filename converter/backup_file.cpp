#include "converter/backup_file.hpp"

#include "converter/kept_copy.hpp"
#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"
#include "program/new_file.hpp"

namespace reconv {
namespace {

// A durable copy, `copy` made as `kept_name` in the backup directory `kept`, of the file
// open as `file`, named `name` in `dir` and opened again by that name with `rules`: what
// opens must be that file.
int copy_into(const DataDirectory& dir, std::string_view name, host::Handle file, const files::OpenRules& rules,
              host::Handle kept, std::string_view kept_name, NewFile& copy) {
    host::FileInfo open_now, source_info;
    if (const int code = host::file_info(file, open_now)) return code;
    host::OwnedHandle source;
    if (const int code =
            files::open_existing(dir.handle, name, host::Access::read_only, source.receive(), &source_info, rules))
        return code;
    if (!source_info.same_file(open_now)) return host::kAccessDenied;
    if (const int code = copy.create(kept, kept_name)) return code;
    std::uint64_t copied = 0;
    if (const int code = copy_whole_file(source.get(), source_info, copy, copied)) return code;
    if (const int code = copy.close().platform_code) return code;
    return source.close();
}

// The data file under its own name in the backup directory: a second link to it, or
// where that is refused a copy. `linked` tells that the link was made.
int keep_data_file(const DataDirectory& dir, std::string_view name, host::Handle data, host::Handle kept, NewFile& copy,
                   bool& linked) {
    if (host::link_file(data, kept, name) == 0) {
        linked = true;
        host::FileInfo open_now, entry;
        if (const int code = host::file_info(data, open_now)) return code;
        if (const int code = host::entry_info(kept, name, entry)) return code;
        return entry.same_file(open_now) ? 0 : int{host::kAccessDenied};
    }
    return copy_into(dir, name, data, kDataFileRules, kept, name, copy);
}

}  // namespace

int keep_old_files(const DataFileStep& file, std::string_view value_name, host::Handle values,
                   const BackupDirectory& backup) {
    if (backup.use != BackupDirectory::Use::keep || file.dry_run()) return 0;
    const host::Handle kept = backup.kept.handle;
    const std::string& data_name = file.name();
    NewFile data_copy(file.kind(), NewFile::Role::kept_data_file);
    NewFile value_copy(file.kind(), NewFile::Role::kept_value_file);
    bool linked = false;
    int code = keep_data_file(file.dir(), data_name, file.handle(), kept, data_copy, linked);
    // The scanner never writes a value file through a link, nor is one read through it.
    if (code == 0)
        code = copy_into(file.dir(), value_name, values, {files::Links::never}, kept, value_name, value_copy);
    if (code == 0) code = host::sync_directory(kept);
    if (code == 0) {
        (void)data_copy.keep();
        (void)value_copy.keep();
        return 0;
    }
    // Nothing half kept stays behind to be taken for the old file.
    (void)value_copy.discard();
    (void)data_copy.discard();
    if (linked) host::erase(kept, data_name);
    return code;
}

}  // namespace reconv
