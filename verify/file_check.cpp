#include "verify/file_check.hpp"

#include <optional>
#include <vector>

#include "host/platform_codes.hpp"
#include "verify/data_file_reading.hpp"
#include "verify/expected_decimals.hpp"
#include "verify/record_check.hpp"
#include "verify/value_file_lines.hpp"

namespace reconv::verify {

namespace {

using Finding = verify_report::Finding;
using What = Finding::What;

FileReport found(Verdict verdict, What what) {
    FileReport report{verdict, {}};
    report.finding.what = what;
    return report;
}

FileReport unreadable(const std::string& path, int code) {
    FileReport report = found(Verdict::unreadable, What::unreadable);
    report.finding.path = path;
    report.finding.code = code;
    return report;
}

// What the sizes of both files, opened, tell before a record is read; nothing where they
// hold the same number of records of their layouts.
std::optional<FileReport> by_size(const DataFileKind& kind, const OpenedDataFile& old_file,
                                  const OpenedDataFile& new_file) {
    const std::uint64_t old_size = old_file.size(), new_size = new_file.size();
    std::optional<FileReport> report;
    const auto mismatch = [&](What what, std::uint64_t bytes, std::uint64_t records = 0) {
        report = found(Verdict::mismatch, what);
        report->finding.bytes = bytes;
        report->finding.records = records;
        return report;
    };
    if (old_size % kind.old_record_size != 0) return mismatch(What::old_size_not_whole, old_size);
    // A new file still in the old layout: the migration never converted it.
    if (new_size == old_size && new_size != 0 && same_bytes(old_file, new_file))
        return mismatch(What::new_is_old_bytes, new_size);
    if (new_size % kind.old_record_size == 0 && new_size % kind.new_record_size != 0)
        return mismatch(What::new_in_old_layout, new_size, new_size / kind.old_record_size);
    if (new_size % kind.new_record_size != 0) return mismatch(What::new_size_not_whole, new_size);
    if (old_size / kind.old_record_size != new_size / kind.new_record_size) {
        mismatch(What::counts_differ, 0, old_size / kind.old_record_size);
        report->finding.new_records = new_size / kind.new_record_size;
    }
    return report;
}

// Each record of both files against the line it was built from; the file's report.
FileReport by_record(const DataFileKind& kind, const OpenedDataFile& old_again, const OpenedDataFile& new_again,
                     ValueFileLines& values, std::uint64_t count, const Note& note) {
    RecordStream old_records(old_again, kind.old_record_size);
    RecordStream new_records(new_again, kind.new_record_size);
    FileReport report = found(Verdict::match, What::all_match);
    Finding& finding = report.finding;
    finding.records = count;
    finding.value_file = values.name();
    for (std::uint64_t record = 1; record <= count; ++record) {
        finding.record = record;
        const std::uint8_t* old_record = old_records.next();
        const std::uint8_t* new_record = new_records.next();
        if (old_record == nullptr || new_record == nullptr) {
            finding.what = What::record_unreadable;
            return {Verdict::unreadable, finding};
        }
        const std::string scanned = scanner_line(kind, old_record);
        const std::string_view line = values.used() ? values.next() : std::string_view(scanned);
        if (values.read_failure() != 0) {
            finding.what = What::value_file_unreadable;
            finding.code = values.read_failure();
            return {Verdict::unreadable, finding};
        }
        const ExpectedDecimals as_scanned = decimals_of_line(kind, old_record, scanned);
        if (line == scanned) {
            if ((finding.mismatch = check_record(kind, old_record, new_record, as_scanned))) break;
            continue;
        }
        // A hand edit: the converter built the record from the edited line.
        const verify_report::Edit edit{values.name(), record, std::string(line), scanned};
        ExpectedDecimals as_edited = decimals_of_line(kind, old_record, line);
        as_edited.value_file = values.name();
        as_edited.edited_line = record;
        if (!(finding.mismatch = check_record(kind, old_record, new_record, as_edited))) {
            ++finding.edited;
            note({verify_report::Note::What::record_as_edited, {}, {}, record, edit});
        } else if (!check_record(kind, old_record, new_record, as_scanned)) {
            finding.mismatch.reset();
            note({verify_report::Note::What::record_as_scanned, {}, {}, record, edit});
        } else {
            finding.edit = edit;
            break;
        }
    }
    if (finding.mismatch) {
        finding.what = What::record_differs;
        report.verdict = Verdict::mismatch;
    }
    return report;
}

}  // namespace

FileReport check_file(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir, const DataFileKind& kind,
                      const Note& note) {
    const DataFileEntry old_entry = old_dir.data_file(kind);
    const DataFileEntry new_entry = new_dir.data_file(kind);
    // The programs passed such a file over; which of the spellings is the data is not known.
    if (old_entry.ambiguous() || new_entry.ambiguous()) {
        FileReport report = found(Verdict::ambiguous, What::ambiguous);
        report.finding.old_spellings = old_entry.candidates;
        report.finding.new_spellings = new_entry.candidates;
        return report;
    }
    const OpenedDataFile old_file = old_dir.open(old_entry);
    const OpenedDataFile new_file = new_dir.open(new_entry);
    // What did not open by the programs' rules is not read, and no more is said of it.
    if (old_file.refusal() != 0) return unreadable(old_entry.path, old_file.refusal());
    if (new_file.refusal() != 0) return unreadable(new_entry.path, new_file.refusal());
    if (old_file.absent() && new_file.absent()) return found(Verdict::absent, What::in_neither);
    if (old_file.absent()) return found(Verdict::mismatch, What::missing_from_old);
    if (new_file.absent()) return found(Verdict::mismatch, What::missing_from_new);
    if (std::optional<FileReport> sized = by_size(kind, old_file, new_file)) return *sized;

    // The record pass reads both from their starts, each opened by the same rules again.
    const OpenedDataFile old_again = old_dir.open(old_entry);
    const OpenedDataFile new_again = new_dir.open(new_entry);
    if (!old_again.opened())
        return unreadable(old_entry.path, old_again.refusal() != 0 ? old_again.refusal() : int{host::kFileNotFound});
    if (!new_again.opened())
        return unreadable(new_entry.path, new_again.refusal() != 0 ? new_again.refusal() : int{host::kFileNotFound});
    const std::uint64_t count = old_file.size() / kind.old_record_size;
    // A file of no records was built from no line: its value file is not looked at.
    ValueFileLines values(new_dir, kind, count);
    if (values.why_not_used())
        note({verify_report::Note::What::value_file_not_used, values.name(), *values.why_not_used(), 0, {}});
    return by_record(kind, old_again, new_again, values, count, note);
}

}  // namespace reconv::verify
