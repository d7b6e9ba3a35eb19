#include "converter/restore_file.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "converter/backup_directory.hpp"
#include "converter/kept_copy.hpp"
#include "converter/record_conversion.hpp"
#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "program/failure_report.hpp"
#include "program/file_names.hpp"
#include "program/final_step.hpp"
#include "program/messages.hpp"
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

FileOutcome told(const std::string& line, FileOutcome outcome) {
    console::line(line);
    return outcome;
}

// Leaves the data file as it is with `line`: the temporary file, where this run made one,
// goes (nothing of it is kept). The data file was only read: its handle closes with the step.
FileOutcome give_up(DataFileStep& file, host::OwnedHandle& temp, bool made, const std::string& line) {
    temp.close();
    if (made) file.remove_made();
    return told(line, FileOutcome::passed_over);
}

}  // namespace

FileOutcome restore_file(DataFileStep& file) {
    const DataFileKind& kind = file.kind();
    // Until the kept file takes its name, a failure leaves the data file as it was, and
    // says so, from the first look at the kept files on.
    failure_report::DataFileKept data_kept(kind.data_name);
    const DataDirectory& backup = backup_directory().kept;
    const DirectoryEntries kept_entries(backup);
    const NameChoice kept_name = kept_entries.choose(kind.data_name, Acceptance::regular_file);
    if (report_ambiguous(kind.data_name, kept_name)) return FileOutcome::passed_over;
    // A look that fails is no sign that nothing is kept: that file is not put back, and told.
    int look_failed = 0;
    if (files::entry_type(backup.handle, kept_name.name, false, &look_failed) != files::EntryType::regular_file) {
        if (look_failed != 0) return told(messages::not_restored(kind, look_failed), FileOutcome::passed_over);
        return told(messages::nothing_kept(kind, backup.text), FileOutcome::absent);
    }
    const NameChoice kept_value_name = kept_entries.choose(kind.value_name, Acceptance::regular_file);
    if (report_ambiguous(kind.value_name, kept_value_name)) return FileOutcome::passed_over;

    // The kept files: never through a link, as this run made none there.
    host::OwnedHandle old, values;
    host::FileInfo old_info;
    if (const int code = files::open_existing(backup.handle, kept_name.name, host::Access::read_only, old.receive(),
                                              &old_info, kKeptFileRules))
        return told(messages::not_restored(kind, code), FileOutcome::passed_over);
    const int values_code = files::open_existing(backup.handle, kept_value_name.name, host::Access::read_only,
                                                 values.receive(), nullptr, kKeptFileRules);
    if (values_code == host::kFileNotFound || values_code == host::kPathNotFound)
        return told(messages::kept_value_file_missing(kind, backup.text), FileOutcome::passed_over);
    if (values_code != 0) return told(messages::not_restored(kind, values_code), FileOutcome::passed_over);

    // The converted file, by the rules for data files; it is only read, as the kept file
    // takes its place by a rename.
    if (!file.find_any(kind.temp_name)) return FileOutcome::passed_over;
    const int current_code =
        file.dir().handle == host::kNoHandle ? int{host::kPathNotFound} : file.open(host::Access::read_only);
    if (current_code == host::kFileNotFound || current_code == host::kPathNotFound)
        return told(messages::restore_target_missing(file.dir().text, kind), FileOutcome::passed_over);
    if (current_code != 0) return told(messages::not_restored(kind, current_code), FileOutcome::passed_over);
    const host::FileInfo& current_info = file.info();

    // The kept file itself, or its bytes, already there: nothing to put back.
    if (current_info.same_file(old_info) ||
        (current_info.size == old_info.size && same_bytes(old.get(), file.handle(), kind.data_name)))
        return told(messages::already_the_old_file(kind), FileOutcome::done);
    if (!is_conversion_of(kind, old.get(), old_info, values.get(), file.handle(), current_info))
        return told(messages::changed_since_converted(kind), FileOutcome::passed_over);
    fatal::io_check(values.close(), {fatal::Doing::closing, kind.value_name});
    fatal::io_check(old.close(), {fatal::Doing::closing, kind.data_name});
    if (file.dry_run()) return told(messages::can_be_restored(kind, backup.text), FileOutcome::done);

    // The kept file's copy, durable with its owner, bits, access list and times, in the
    // step's new file, which then takes the data file's name in one atomic step.
    host::OwnedHandle source, temp;
    host::FileInfo source_info, written;
    bool made = false;
    int code = files::open_existing(backup.handle, kept_name.name, host::Access::read_only, source.receive(),
                                    &source_info, kKeptFileRules);
    if (code == 0 && !source_info.same_file(old_info)) code = host::kAccessDenied;
    if (code == 0) {
        code = file.create(temp);
        made = code == 0;
    }
    if (code == 0) code = copy_durably(source.get(), source_info, temp.get());
    if (code == 0) code = host::file_info(temp.get(), written);
    if (code == 0) code = temp.close();
    if (code == 0) code = source.close();
    if (code != 0) return give_up(file, temp, made, messages::not_restored(kind, code));
    file.made_whole();

    FinalStep last(file);
    // Written to since it was compared: that work is not to be lost.
    if (!last.data_file_unchanged()) return give_up(file, temp, made, messages::changed_since_converted(kind));
    file.close();
    const fatal::Operation renaming{fatal::Doing::renaming, kind.temp_name};
    host::FileInfo now;
    fatal::io_check(host::entry_info(file.dir().handle, file.made_name(), now), renaming);
    if (!now.same_content_as(written))
        fatal::operation_failed(renaming, host::kSharingViolation, host::kSharingViolation);
    fatal::io_check(host::rename_replace(file.dir().handle, file.made_name(), file.name()), renaming);
    data_kept.replaced();
    file.made_in_place();
    return last.tell(messages::restored(kind, backup.text), FileOutcome::done);
}

}  // namespace reconv
