#include "converter/backup_file.hpp"

#include "converter/kept_copy.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"

namespace reconv {

OldFilesKept::OldFilesKept(DataFileStep& file, const BackupDirectory& backup) noexcept
    : file_(file),
      backup_(backup),
      data_(file.kind(), NewFile::Role::kept_data_file),
      values_(file.kind(), NewFile::Role::kept_value_file),
      digests_(file.kind(), NewFile::Role::kept_digest_file) {}

bool OldFilesKept::wanted() const noexcept { return backup_.use == BackupDirectory::Use::keep && !file_.dry_run(); }

// A durable copy, `copy`, of `name` of the data directory, made under the same name in the
// backup directory: the file opened again by `rules` must be the one `expected` tells of,
// as it was, before and after its bytes are copied (`changed` where it is not).
int OldFilesKept::copy_in(std::string_view name, const files::OpenRules& rules, const host::FileInfo& expected,
                          NewFile& copy, bool& changed) {
    CopySource source;
    if (const int code = source.open(file_.dir().handle, name, rules, expected)) return code;
    if ((changed = source.changed())) return 0;
    if (const int code = copy.create(backup_.kept.handle, name)) return code;
    std::uint64_t copied = 0;
    if (const int code = source.copy_to(copy, copied).platform_code) return code;
    if ((changed = source.changed())) return 0;
    if (const int code = copy.close().platform_code) return code;
    return source.close();
}

// The data file under its own name in the backup directory: a second name of it, or where
// that is refused a copy. `kept_as` receives the kept file as the host tells it there.
int OldFilesKept::keep_data_file(bool& changed, host::FileInfo& kept_as) {
    const host::Handle kept = backup_.kept.handle;
    if (data_.link(file_.handle(), kept, file_.name()) != 0) {
        if (const int code = copy_in(file_.name(), kDataFileRules, file_.info(), data_, changed); code || changed)
            return code;
        return host::entry_info(kept, file_.name(), kept_as);
    }
    if (const int code = host::entry_info(kept, file_.name(), kept_as)) return code;
    if (!kept_as.same_file(file_.info())) return host::kAccessDenied;
    // The second name moves the data file's time of change, and nothing else may have.
    changed = !file_.look_again_unchanged();
    return 0;
}

// The digest file, durable, with the data file's owner and permissions as its kept copy
// has: the new file's digests and the kept file `kept_as`.
int OldFilesKept::write_digests(FileDigests digests, const host::FileInfo& kept_as) {
    const DataFileKind& kind = file_.kind();
    if (const int code = digests_.create(backup_.kept.handle, kind.digest_name)) return code;
    digests.kept = KeptAs::of(kept_as);
    const std::string text = digest_file_text(kind, digests);
    if (const int code = host::write_all(digests_.handle(), text.data(), text.size())) return code;
    if (const int code = digests_.finish(file_.info(), file_.handle()).platform_code) return code;
    return digests_.close().platform_code;
}

std::vector<Cause> OldFilesKept::keep(std::string_view value_name, const host::FileInfo& values,
                                      const FileDigests& digests) {
    bool data_changed = false, values_changed = false;
    host::FileInfo kept_as;
    int code = keep_data_file(data_changed, kept_as);
    // The scanner never writes a value file through a link, nor is one read through it.
    if (code == 0 && !data_changed) code = copy_in(value_name, {files::Links::never}, values, values_, values_changed);
    if (code == 0 && !data_changed && !values_changed) code = write_digests(digests, kept_as);
    if (code == 0 && !data_changed && !values_changed) code = host::sync_directory(backup_.kept.handle);
    if (code == 0 && !data_changed && !values_changed) return {};
    std::vector<Cause> why;
    if (code != 0) why.push_back({Why::old_file_not_kept, code, backup_.kept.text});
    else why.push_back({data_changed ? Why::changed_while_converted : Why::value_file_changed_while_converted});
    // Nothing half kept stays behind to be taken for the old file.
    if (std::optional<Cause> left = take_back()) why.push_back(std::move(*left));
    return why;
}

void OldFilesKept::replaced() noexcept {
    (void)digests_.keep();
    (void)values_.keep();
    (void)data_.keep();
}

std::optional<Cause> OldFilesKept::take_back() noexcept {
    if (!wanted()) return std::nullopt;
    int code = digests_.discard().platform_code;
    if (const int values_code = values_.discard().platform_code; code == 0) code = values_code;
    if (const int data_code = data_.discard().platform_code; code == 0) code = data_code;
    if (code == 0) code = host::sync_directory(backup_.kept.handle);
    if (code == 0) return std::nullopt;
    return Cause{Why::kept_files_left, code, backup_.kept.text};
}

}  // namespace reconv
