#include "converter/restore_file.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "converter/digest_file.hpp"
#include "converter/digest_reading.hpp"
#include "converter/kept_copy.hpp"
#include "converter/old_file_release.hpp"
#include "converter/record_conversion.hpp"
#include "converter/record_pipeline.hpp"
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

// The data file's kept old content and its value file, open in the backup directory, and
// the digests kept with them where the backup holds a digest file for them.
struct KeptFiles {
    std::string name;  // the kept data file's spelling there
    host::OwnedHandle old, values;
    host::FileInfo old_info;
    std::optional<FileDigests> digests;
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

// The digests that the backup keeps for the step's data file: none where there is no
// digest file, or it is none this run may read as a kept file is read (a link, another
// account's, not a regular file), or its text is not that of a digest file, or it names
// another kept file than `kept` (another file, or one written since: a kept file replaced
// or changed, a copy of the backup made elsewhere). A digest file only spares work: the
// restore without it checks all it would check with it, and tells nothing of it. So the
// run's listing, as it stands, decides whether there is one: a backup without digest
// files costs no listing more.
std::optional<FileDigests> kept_digests(const DataFileStep& file, const DataDirectory& backup, RunListing& listing,
                                        const host::FileInfo& kept) {
    const DataFileKind& kind = file.kind();
    const NameChoice name = listing.entries().choose(kind.digest_name, Acceptance::any_entry);
    if (name.ambiguous()) return std::nullopt;
    host::OwnedHandle digest_file;
    host::FileInfo info;
    if (files::open_existing(backup.handle, name.name, host::Access::read_only, digest_file.receive(), &info,
                             {files::Links::never, {}, {}, file.owner()}) != 0)
        return std::nullopt;
    std::string text(digest_file_size(kind), '\0');
    std::size_t got = 0;
    if (info.size != text.size() || host::read(digest_file.get(), text.data(), text.size(), got) != 0 ||
        got != text.size())
        return std::nullopt;
    std::optional<FileDigests> digests = read_digest_file_text(kind, text);
    if (digests && !digests->kept.is(kept)) return std::nullopt;
    return digests;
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
    kept.digests = kept_digests(file, backup, listing, kept.old_info);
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

// Whether the converted file is exactly the conversion of the kept files, each read from
// its start.
bool converted_from_kept(DataFileStep& file, const DataDirectory& backup, const KeptFiles& kept) {
    const DataFileKind& kind = file.kind();
    fatal::io_check(host::rewind(file.handle()), {fatal::Doing::reading, kind.data_name});
    fatal::io_check(host::rewind(kept.old.get()), {fatal::Doing::reading, kind.data_name, backup.text});
    return is_conversion_of(kind, kept.old.get(), kept.old_info, kept.values.get(), file.handle(), file.info());
}

// A copy of the kept file, durable with its owner, bits, access list and times, in the
// step's new file: 0, or the platform code of the step that failed. The kept file must be
// still as it was when it was opened. `copied` receives its bytes; `beside` reads along.
// A want of space in the creation, a write or the sync of the copy ends the run there, as
// it ends the converter's: the files after would meet it too.
int copy_kept_file(DataFileStep& file, const DataDirectory& backup, const KeptFiles& kept, std::uint64_t& copied,
                   BesideCopy* beside = nullptr) {
    CopySource source;
    if (const int code = source.open(backup.handle, kept.name, kKeptFileRules, kept.old_info)) return code;
    if (source.changed()) return host::kAccessDenied;
    if (const int code = file.create()) {
        failure_report::end_if_no_room(code, {fatal::Doing::creating, file.kind().temp_name});
        return code;
    }
    if (const fatal::HeldFailure failed = source.copy_to(file.made(), copied, beside)) {
        failure_report::end_if_no_room(failed.platform_code, failed.operation);
        return failed.platform_code;
    }
    if (source.changed()) return host::kAccessDenied;
    return source.close();
}

// How the check of the data file against its conversion went, and the copy of the kept
// file made beside it.
struct CheckedCopy {
    bool as_converted = false;
    bool copy_made = false;  // beside the reading, whether it failed or not
    int copy_code = 0;
    std::uint64_t copied = 0;
};

// Whether the data file is still exactly what its conversion wrote: by the digests kept
// with the old file, where they are there for the kept file as it was kept; else, as
// without them, by converting the kept files again. With the digests, a real run copies
// the kept file while it reads the data file (a dry run reads it), and removes the copy
// again where the data file is not that conversion after all. A kept file whose bytes
// are not those kept, whatever its time of writing says, is checked as without them,
// and copied again once it holds.
CheckedCopy check_converted(DataFileStep& file, const DataDirectory& backup, KeptFiles& kept) {
    const DataFileKind& kind = file.kind();
    CheckedCopy checked;
    std::optional<DigestReading> reading;
    if (kept.digests && file.info().size == kept.digests->made_bytes) reading.emplace(file, *kept.digests);
    if (reading && file.dry_run())
        reading->read_kept(kept.old.get(), {fatal::Doing::reading, kind.data_name, backup.text});
    if (reading && !file.dry_run()) {
        checked.copy_code = copy_kept_file(file, backup, kept, checked.copied, &*reading);
        checked.copy_made = true;
    }
    bool by_digests = reading && reading->matches();
    if (by_digests && checked.copy_code == 0 && !reading->kept_matches()) {
        end_on_failure(file.made().discard());
        checked.copy_made = false;
        by_digests = false;
    }
    checked.as_converted = by_digests || converted_from_kept(file, backup, kept);
    return checked;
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
    CheckedCopy checked = check_converted(file, backup, kept);
    if (!checked.as_converted) {
        end_on_failure(file.made().discard());
        return file.report(FileOutcome::passed_over, changed);
    }
    // From here a failure leaves a whole copy beside the data file, where one was made.
    if (checked.copy_made && checked.copy_code == 0) file.made().whole();
    fatal::io_check(kept.values.close(), {fatal::Doing::closing, kind.value_name});
    fatal::io_check(kept.old.close(), {fatal::Doing::closing, kind.data_name});
    if (file.dry_run()) return file.report(FileOutcome::done, {Why::can_be_restored, 0, backup.text});

    // The copy takes the data file's name in one atomic step, where the data file is still
    // as it was compared: work written to it since is not to be lost.
    if (!checked.copy_made) checked.copy_code = copy_kept_file(file, backup, kept, checked.copied);
    if (checked.copy_code != 0) {
        end_on_failure(file.made().discard());
        return not_restored(file, checked.copy_code);
    }
    // The converted file, replaced, is let go on a helper thread, as the converter lets go
    // of an old one.
    OldFileRelease converted(file.handle(), current.size);
    if (file.made().put_in_place(checked.copied, messages::Replacement::kept_old_records, &converted) ==
        NewFile::Ending::data_file_changed)
        return file.report(FileOutcome::passed_over, changed);
    return file.report(FileOutcome::done, {Why::restored, 0, backup.text});
}

}  // namespace reconv
