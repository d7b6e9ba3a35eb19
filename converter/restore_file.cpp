#include "converter/restore_file.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "converter/backup_directory.hpp"
#include "converter/kept_copy.hpp"
#include "converter/record_conversion.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_check.hpp"
#include "program/failure_report.hpp"
#include "program/file_names.hpp"
#include "program/messages.hpp"
#include "records/record_reader.hpp"
#include "valuefile/line_reader.hpp"

namespace reconv {
namespace {

const host::OpenRules kKeptFileRules{host::Links::never};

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

FileOutcome told(const std::string& line, FileOutcome outcome) {
    console::line(line);
    return outcome;
}

}  // namespace

FileOutcome restore_file(const DataDirectory& dir, const DataFileKind& kind, RunKind run) {
    // Until the kept file takes its name, a failure leaves the data file as it was, and
    // says so, from the first look at the kept files on.
    failure_report::DataFileKept data_kept(kind.data_name);
    const DataDirectory& backup = backup_directory().kept;
    const DirectoryEntries kept_entries(backup);
    const NameChoice kept_name = kept_entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, kept_name)) return FileOutcome::passed_over;
    // A look that fails is no sign that nothing is kept: that file is not put back, and told.
    int look_failed = 0;
    if (host::entry_type(backup.handle, kept_name.name, false, &look_failed) != host::EntryType::regular_file) {
        if (look_failed != 0) return told(messages::not_restored(kind, look_failed), FileOutcome::passed_over);
        return told(messages::nothing_kept(kind, backup.text), FileOutcome::absent);
    }
    const NameChoice kept_value_name = kept_entries.choose(kind.value_name, Acceptance::regular_file);
    if (report_ambiguous(kind.value_name, kept_value_name)) return FileOutcome::passed_over;

    // The kept files: never through a link, as this run made none there.
    host::OwnedHandle old, values, current;
    host::FileInfo old_info, current_info;
    if (const int code = host::open_existing(backup.handle, kept_name.name, host::Access::read_only, old.receive(),
                                             &old_info, kKeptFileRules))
        return told(messages::not_restored(kind, code), FileOutcome::passed_over);
    const int values_code = host::open_existing(backup.handle, kept_value_name.name, host::Access::read_only,
                                                values.receive(), nullptr, kKeptFileRules);
    if (values_code == host::kFileNotFound || values_code == host::kPathNotFound)
        return told(messages::kept_value_file_missing(kind, backup.text), FileOutcome::passed_over);
    if (values_code != 0) return told(messages::not_restored(kind, values_code), FileOutcome::passed_over);

    const DirectoryEntries entries(dir);
    const NameChoice data_name = entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, data_name)) return FileOutcome::passed_over;
    const int current_code = dir.handle == host::kNoHandle
                                 ? int{host::kPathNotFound}
                                 : host::open_existing(dir.handle, data_name.name, host::Access::read_only,
                                                       current.receive(), &current_info, kDataFileRules);
    if (current_code == host::kFileNotFound || current_code == host::kPathNotFound)
        return told(messages::restore_target_missing(dir.text, kind), FileOutcome::passed_over);
    if (current_code != 0) return told(messages::not_restored(kind, current_code), FileOutcome::passed_over);

    // The kept file itself, or its bytes, already there: nothing to put back.
    if (current_info.same_file(old_info) ||
        (current_info.size == old_info.size && same_bytes(old.get(), current.get(), kind.data_name)))
        return told(messages::already_the_old_file(kind), FileOutcome::done);
    if (!is_conversion_of(kind, old.get(), old_info, values.get(), current.get(), current_info))
        return told(messages::changed_since_converted(kind), FileOutcome::passed_over);
    fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
    fatal::io_check(old.close(), {fatal::Doing::closing, kind.data_name});
    if (run == RunKind::dry) return told(messages::can_be_restored(kind, backup.text), FileOutcome::done);

    // The kept file's copy, durable with its owner, bits, access list and times, in a new
    // file of the data directory, which then takes the data file's name in one atomic step.
    const NameChoice temp_name = entries.choose(kind.temp_name, Acceptance::replaceable);
    if (report_ambiguous(kind.temp_name, temp_name)) return FileOutcome::passed_over;
    std::vector<host::FileInfo> keep = entries.data_files_behind_links();
    keep.push_back(current_info);
    host::OwnedHandle source, temp;
    host::FileInfo source_info, written;
    int code = host::open_existing(backup.handle, kept_name.name, host::Access::read_only, source.receive(),
                                   &source_info, kKeptFileRules);
    if (code == 0 && !source_info.same_file(old_info)) code = host::kAccessDenied;
    if (code == 0) code = host::create_new(dir.handle, temp_name.name, temp.receive(), keep);
    if (code == 0) code = copy_durably(source.get(), source_info, temp.get());
    if (code == 0) code = host::file_info(temp.get(), written);
    if (code == 0) code = temp.close();
    if (code == 0) code = source.close();
    const auto give_up = [&](const std::string& line) {
        temp.close();
        host::erase(dir.handle, temp_name.name);
        return told(line, FileOutcome::passed_over);
    };
    if (code != 0) return give_up(messages::not_restored(kind, code));

    const host::BreakSignalsHeld held;
    // Written to since it was compared: that work is not to be lost.
    if (!unchanged_since_opened(dir, kind, data_name.name, current.get(), current_info))
        return give_up(messages::changed_since_converted(kind));
    fatal::io_check(current.close(), {fatal::Doing::closing, kind.data_name});
    const fatal::Operation renaming{fatal::Doing::renaming, kind.temp_name};
    host::FileInfo now;
    fatal::io_check(host::entry_info(dir.handle, temp_name.name, now), renaming);
    if (!now.same_content_as(written))
        fatal::operation_failed(renaming, host::kSharingViolation, host::kSharingViolation);
    fatal::io_check(host::rename_replace(dir.handle, temp_name.name, data_name.name), renaming);
    data_kept.replaced();
    fatal::io_check(host::sync_directory(dir.handle), {fatal::Doing::syncing, {}});
    return told(messages::restored(kind, backup.text), FileOutcome::done);
}

}  // namespace reconv
