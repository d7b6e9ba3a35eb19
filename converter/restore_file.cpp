#include "converter/restore_file.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "converter/kept_copy.hpp"
#include "converter/record_conversion.hpp"
#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/failure_report.hpp"
#include "program/messages.hpp"
#include "program/new_file.hpp"
#include "records/record_reader.hpp"
#include "valuefile/line_reader.hpp"

namespace reconv {
namespace {

const files::OpenRules kKeptFileRules{files::Links::never};

// Whether the two open files, each at its start, hold the same bytes.
bool same_bytes(host::Handle a, host::Handle b, std::string_view name) {
    RecordReader left(a, 1, name), right(b, 1, name);
    for (;;) {
        const std::uint8_t* x = left.next();
        const std::uint8_t* y = right.next();
        if (x == nullptr || y == nullptr) return x == y;
        if (*x != *y) return false;
    }
}

// Whether `current`, at its start, holds byte for byte what converting the old records of
// `old` with the value file `values` gives: the conversion's own record by record.
bool is_conversion_of(const DataFileKind& kind, host::Handle old, const host::FileInfo& old_info, host::Handle values,
                      host::Handle current, const host::FileInfo& current_info) {
    if (old_info.size % kind.old_record_size != 0) return false;
    const std::uint64_t records = old_info.size / kind.old_record_size;
    if (current_info.size != records * kind.new_record_size) return false;
    RecordReader old_records(old, kind.old_record_size, kind.data_name, records);
    RecordReader new_records(current, kind.new_record_size, kind.data_name, records);
    LineReader lines(values, kind.value_name);
    std::vector<std::uint8_t> built(kind.new_record_size);
    for (std::uint64_t number = 1; number <= records; ++number) {
        const std::uint8_t* old_record = old_records.next();
        const std::string_view text = lines.next_line();
        const LineAsRead line{text, lines.last_end(), lines.last_was_cut()};
        if (old_record == nullptr || convert_record(kind, old_record, line, number, records, built.data()).has_value())
            return false;
        const std::uint8_t* new_record = new_records.next();
        if (new_record == nullptr || std::memcmp(new_record, built.data(), built.size()) != 0) return false;
    }
    return lines.only_end_marks_remain();
}

// The data file's kept old content and its value file, open in the backup directory.
struct KeptFiles {
    std::string name;  // the kept data file's spelling there
    host::OwnedHandle old, values;
    host::FileInfo old_info;
};

FileReport not_restored(const DataFileStep& file, int code) {
    return file.report(FileOutcome::passed_over, {Why::not_restored, code});
}

// What stands under `name` in the backup where it is no file this run may take back: told
// as what it is, and not used.
std::optional<KeptFile::Is> unusable(files::EntryType type) {
    switch (type) {
        case files::EntryType::regular_file:
        case files::EntryType::none: return std::nullopt;
        case files::EntryType::link: return KeptFile::Is::link;
        case files::EntryType::directory: return KeptFile::Is::directory;
        case files::EntryType::other: break;
    }
    return KeptFile::Is::special;
}

// Opens the kept file `name` (of `wanted`, the data file's or the value file's name) in
// `backup`: only a regular file, never through a link, of this account's or of the data
// file's owner, as this run keeps them. A report where it is none, or does not open;
// `missing` where nothing stands there.
std::optional<FileReport> open_kept_file(const DataFileStep& file, const DataDirectory& backup, std::string_view wanted,
                                         const std::string& name, host::OwnedHandle& kept, host::FileInfo* info,
                                         bool& missing) {
    int look_failed = 0;
    const files::EntryType type = files::entry_type(backup.handle, name, false, &look_failed);
    // A look that fails is no sign that nothing is kept: that file is not put back, and told.
    if (look_failed != 0) return not_restored(file, look_failed);
    missing = type == files::EntryType::none;
    if (missing) return std::nullopt;
    if (const std::optional<KeptFile::Is> is = unusable(type))
        return file.report(
            FileOutcome::passed_over,
            {.why = Why::kept_file_unusable, .directory = backup.text, .detail = KeptFile{name, wanted, *is}});
    files::SoleFileRefusal refusal;
    const int code = files::open_existing(backup.handle, name, host::Access::read_only, kept.receive(), info,
                                          {files::Links::never, {}, {}, file.owner()}, &refusal);
    if (refusal.why == files::SoleFileRefusal::Why::other_owner)
        return file.report(FileOutcome::passed_over,
                           {.why = Why::kept_file_unusable,
                            .directory = backup.text,
                            .detail = KeptFile{name, wanted, KeptFile::Is::another_owners, refusal.owner}});
    if (code != 0) return not_restored(file, code);
    return std::nullopt;
}

// Finds and opens the kept files of the step's data file in `backup`; a report where the
// step ends here.
std::optional<FileReport> open_kept(const DataFileStep& file, const DataDirectory& backup, RunListing& listing,
                                    KeptFiles& kept) {
    const DataFileKind& kind = file.kind();
    NameChoice name = listing.choose(kind.data_name, Acceptance::any_entry, kind);
    if (name.ambiguous()) return file.ambiguous(kind.data_name, std::move(name));
    bool missing = false;
    if (std::optional<FileReport> ended =
            open_kept_file(file, backup, kind.data_name, name.name, kept.old, &kept.old_info, missing))
        return ended;
    if (missing) return file.report(FileOutcome::absent, {Why::nothing_kept, 0, backup.text});
    NameChoice value_name = listing.choose(kind.value_name, Acceptance::any_entry, kind);
    if (value_name.ambiguous()) return file.ambiguous(kind.value_name, std::move(value_name));
    if (std::optional<FileReport> ended =
            open_kept_file(file, backup, kind.value_name, value_name.name, kept.values, nullptr, missing))
        return ended;
    if (missing) return file.report(FileOutcome::passed_over, {Why::kept_value_file_missing, 0, backup.text});
    kept.name = std::move(name.name);
    return std::nullopt;
}

// The converted file, by the rules for data files; it is only read, as the kept file takes
// its place by a rename. A report where the step ends here.
std::optional<FileReport> open_converted(DataFileStep& file) {
    const int code =
        file.dir().handle == host::kNoHandle ? int{host::kPathNotFound} : file.open(host::Access::read_only);
    if (files::nothing_there(code))
        return file.report(FileOutcome::passed_over, {Why::restore_target_missing, 0, file.dir().text});
    if (code != 0) return not_restored(file, code);
    return std::nullopt;
}

// A copy of the kept file, durable with its owner, bits, access list and times, in the
// step's new file: 0, or the platform code of the step that failed. The kept file must be
// still as it was compared. `copied` receives its bytes.
int copy_kept_file(DataFileStep& file, const DataDirectory& backup, const KeptFiles& kept, std::uint64_t& copied) {
    CopySource source;
    if (const int code = source.open(backup.handle, kept.name, kKeptFileRules, kept.old_info)) return code;
    if (source.changed()) return host::kAccessDenied;
    if (const int code = file.create()) return code;
    if (const int code = source.copy_to(file.made(), copied)) return code;
    if (source.changed()) return host::kAccessDenied;
    return source.close();
}

}  // namespace

FileReport restore_file(DataFileStep& file, const DataDirectory& backup, RunListing& listing) {
    const DataFileKind& kind = file.kind();
    // Until the kept file takes its name, a failure leaves the data file as it was, and
    // says so, from the first look at the kept files on.
    failure_report::DataFileKept data_kept(kind.data_name);
    // The kept file stays where it is, whatever takes the data file's name.
    const failure_report::OldRecordsKept old_records(backup.text);
    if (std::optional<FileReport> ambiguous = file.find_any(kind.temp_name)) return *ambiguous;
    KeptFiles kept;
    if (std::optional<FileReport> ended = open_kept(file, backup, listing, kept)) return *ended;
    if (std::optional<FileReport> ended = open_converted(file)) return *ended;
    // The kept file itself, or its bytes, already there: nothing to put back.
    const host::FileInfo& current = file.info();
    if (current.same_file(kept.old_info) ||
        (current.size == kept.old_info.size && same_bytes(kept.old.get(), file.handle(), kind.data_name)))
        return file.report(FileOutcome::done, {Why::already_the_old_file});
    // The operator may still go back by hand, at the cost of that work.
    const Cause changed{.why = Why::changed_since_converted, .directory = backup.text, .detail = KeptFile{kept.name}};
    if (!is_conversion_of(kind, kept.old.get(), kept.old_info, kept.values.get(), file.handle(), current))
        return file.report(FileOutcome::passed_over, changed);
    fatal::io_check(kept.values.close(), {fatal::Doing::closing, kind.value_name});
    fatal::io_check(kept.old.close(), {fatal::Doing::closing, kind.data_name});
    if (file.dry_run()) return file.report(FileOutcome::done, {Why::can_be_restored, 0, backup.text});

    // The copy takes the data file's name in one atomic step, where the data file is still
    // as it was compared: work written to it since is not to be lost.
    std::uint64_t copied = 0;
    if (const int code = copy_kept_file(file, backup, kept, copied)) {
        end_on_failure(file.made().discard());
        return not_restored(file, code);
    }
    if (file.made().put_in_place(copied, messages::Replacement::kept_old_records) == NewFile::Ending::data_file_changed)
        return file.report(FileOutcome::passed_over, changed);
    return file.report(FileOutcome::done, {Why::restored, 0, backup.text});
}

}  // namespace reconv
