#include "converter/backup_file.hpp"

#include "converter/backup_directory.hpp"
#include "converter/kept_copy.hpp"
#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"
#include "program/messages.hpp"

namespace reconv {
namespace {

// A durable copy of the file open as `file`, named `name` in `dir`, opened again by that
// name with `rules`: what opens must be that file.
int copy_into(const DataDirectory& dir, std::string_view name, host::Handle file, const files::OpenRules& rules,
              host::Handle kept, std::string_view kept_name) {
    host::FileInfo open_now, source_info;
    if (const int code = host::file_info(file, open_now)) return code;
    host::OwnedHandle source, copy;
    if (const int code =
            files::open_existing(dir.handle, name, host::Access::read_only, source.receive(), &source_info, rules))
        return code;
    if (!source_info.same_file(open_now)) return host::kAccessDenied;
    if (const int code = files::create_new(kept, kept_name, copy.receive())) return code;
    if (const int code = copy_durably(source.get(), source_info, copy.get())) return code;
    if (const int code = copy.close()) return code;
    return source.close();
}

// The data file under its own name in the backup directory: a second link to it, or
// where that is refused a copy.
int keep_data_file(const DataDirectory& dir, std::string_view name, host::Handle data, host::Handle kept) {
    if (host::link_file(data, kept, name) == 0) {
        host::FileInfo open_now, entry;
        if (const int code = host::file_info(data, open_now)) return code;
        if (const int code = host::entry_info(kept, name, entry)) return code;
        return entry.same_file(open_now) ? 0 : int{host::kAccessDenied};
    }
    return copy_into(dir, name, data, kDataFileRules, kept, name);
}

}  // namespace

std::optional<std::string> keep_old_files(const DataFileStep& file, std::string_view value_name, host::Handle values) {
    const BackupDirectory& backup = backup_directory();
    if (backup.use != BackupDirectory::Use::keep || file.dry_run()) return std::nullopt;
    const host::Handle kept = backup.kept.handle;
    const std::string& data_name = file.name();
    int code = keep_data_file(file.dir(), data_name, file.handle(), kept);
    // The scanner never writes a value file through a link, nor is one read through it.
    if (code == 0) code = copy_into(file.dir(), value_name, values, {files::Links::never}, kept, value_name);
    if (code == 0) code = host::sync_directory(kept);
    if (code == 0) return std::nullopt;
    // Nothing half kept stays behind to be taken for the old file.
    host::erase(kept, value_name);
    host::erase(kept, data_name);
    return messages::old_file_not_kept(file.kind(), backup.kept.text, code);
}

}  // namespace reconv
