#include "verify/file_check.hpp"

#include <optional>
#include <vector>

#include "host/platform_codes.hpp"
#include "verify/data_file_reading.hpp"
#include "verify/expected_decimals.hpp"
#include "verify/record_check.hpp"
#include "verify/shown_text.hpp"
#include "verify/value_file_lines.hpp"

namespace reconv::verify {

namespace {

std::string records(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

std::string spellings(const std::vector<std::string>& candidates) {
    std::string text;
    for (const std::string& name : candidates) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// "ambiguous in the new directory: GrpFile.Vdx, grpfile.vdx", for each side where it is.
std::string ambiguity(const DataFileEntry& old_entry, const DataFileEntry& new_entry) {
    std::vector<std::string> sides;
    if (old_entry.ambiguous()) sides.push_back("in the old directory: " + spellings(old_entry.candidates));
    if (new_entry.ambiguous()) sides.push_back("in the new directory: " + spellings(new_entry.candidates));
    return "ambiguous " + (sides.size() == 2 ? sides[0] + ", and " + sides[1] : sides.at(0));
}

}  // namespace

FileReport check_file(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir, const DataFileKind& kind,
                      const Note& note) {
    const std::string name(kind.data_name);
    const DataFileEntry old_entry = old_dir.data_file(kind);
    const DataFileEntry new_entry = new_dir.data_file(kind);
    // The programs passed such a file over; which of the spellings is the data is not known.
    if (old_entry.ambiguous() || new_entry.ambiguous())
        return {Verdict::ambiguous, name + ": " + ambiguity(old_entry, new_entry) + "; nothing checked"};

    const std::string& old_path = old_entry.path;
    const std::string& new_path = new_entry.path;
    const OpenedDataFile old_file = old_dir.open(old_entry);
    const OpenedDataFile new_file = new_dir.open(new_entry);
    // What did not open by the programs' rules is not read, and no more is said of it.
    if (old_file.refusal() != 0 || new_file.refusal() != 0) {
        const bool old_refused = old_file.refusal() != 0;
        return {Verdict::unreadable, name + ": cannot read " + (old_refused ? old_path : new_path) + " " +
                                         error_text(old_refused ? old_file.refusal() : new_file.refusal())};
    }

    if (old_file.absent() && new_file.absent())
        return {Verdict::absent, name + ": in neither directory, nothing to check"};
    if (old_file.absent())
        return {Verdict::mismatch, name + ": missing from the old directory, but present in the new one"};
    if (new_file.absent()) return {Verdict::mismatch, name + ": missing from the new directory"};
    const std::uint64_t old_size = old_file.size();
    const std::uint64_t new_size = new_file.size();

    if (old_size % kind.old_record_size != 0) {
        return {Verdict::mismatch, name + ": the old file's " + std::to_string(old_size) +
                                       " bytes are not a whole number of " + std::to_string(kind.old_record_size) +
                                       "-byte records, so it was never converted"};
    }
    // A new file still in the old layout: the migration never converted it.
    const std::string not_converted = ": still in the old layout, never converted";
    if (new_size == old_size && new_size != 0 && same_bytes(old_file, new_file)) {
        return {Verdict::mismatch, name + ": the new file is byte for byte the old one" + not_converted};
    }
    if (new_size % kind.old_record_size == 0 && new_size % kind.new_record_size != 0) {
        return {Verdict::mismatch, name + ": the new file's " + std::to_string(new_size) + " bytes are " +
                                       records(new_size / kind.old_record_size) + " of " +
                                       std::to_string(kind.old_record_size) + " bytes, not a whole number of " +
                                       std::to_string(kind.new_record_size) + "-byte records" + not_converted};
    }
    if (new_size % kind.new_record_size != 0) {
        return {Verdict::mismatch, name + ": the new file's " + std::to_string(new_size) +
                                       " bytes are not a whole number of " + std::to_string(kind.new_record_size) +
                                       "-byte records"};
    }
    const std::uint64_t count = old_size / kind.old_record_size;
    const std::uint64_t new_count = new_size / kind.new_record_size;
    if (count != new_count) {
        return {Verdict::mismatch,
                name + ": " + records(count) + " in the old file, " + std::to_string(new_count) + " in the new one"};
    }

    // The record pass reads both from their starts, each opened by the same rules again.
    const OpenedDataFile old_again = old_dir.open(old_entry);
    const OpenedDataFile new_again = new_dir.open(new_entry);
    if (!old_again.opened() || !new_again.opened()) {
        const bool old_failed = !old_again.opened();
        const int code = old_failed ? old_again.refusal() : new_again.refusal();
        return {Verdict::unreadable, name + ": cannot read " + (old_failed ? old_path : new_path) + " " +
                                         error_text(code != 0 ? code : int{host::kFileNotFound})};
    }
    // A file of no records was built from no line: its value file is not looked at.
    ValueFileLines values(new_dir, kind, count);
    if (!values.why_not_used().empty()) {
        note(name + ": " + values.name() + " in the new directory is not used: " + values.why_not_used() +
             "; the records are checked against the values the scanner writes");
    }
    RecordStream old_records(old_again, kind.old_record_size);
    RecordStream new_records(new_again, kind.new_record_size);
    std::uint64_t edited = 0;
    for (std::uint64_t record = 1; record <= count; ++record) {
        const std::uint8_t* old_record = old_records.next();
        const std::uint8_t* new_record = new_records.next();
        if (old_record == nullptr || new_record == nullptr) {
            return {Verdict::unreadable, name + ": reading record " + std::to_string(record) + " failed"};
        }
        const std::string scanned = scanner_line(kind, old_record);
        const std::string_view line = values.used() ? values.next() : std::string_view(scanned);
        if (values.read_failure() != 0) {
            return {Verdict::unreadable, name + ": reading " + values.name() + " failed " +
                                             error_text(values.read_failure()) + " at line " + std::to_string(record)};
        }
        const std::string where = "record " + std::to_string(record);
        const auto differs = [&](const Mismatch& wrong) {
            return name + ": " + where + " of " + std::to_string(count) + " differs at new offset " +
                   std::to_string(wrong.new_offset) + ", " + wrong.field + ": expected " + wrong.expected + ", found " +
                   wrong.found;
        };
        const ExpectedDecimals as_scanned = decimals_of_line(kind, old_record, scanned);
        if (line == scanned) {
            if (const std::optional<Mismatch> wrong = check_record(kind, old_record, new_record, as_scanned))
                return {Verdict::mismatch, differs(*wrong)};
            continue;
        }
        // A hand edit: the converter built the record from the edited line.
        const std::string edited_line = values.name() + " line " + std::to_string(record);
        const std::string both_texts = quoted(line) + " where the scanner wrote " + quoted(scanned);
        ExpectedDecimals as_edited = decimals_of_line(kind, old_record, line);
        as_edited.edited_line = edited_line;
        const std::optional<Mismatch> wrong = check_record(kind, old_record, new_record, as_edited);
        if (!wrong) {
            ++edited;
            note(name + ": " + where + " as edited in " + edited_line + ": " + both_texts);
        } else if (!check_record(kind, old_record, new_record, as_scanned)) {
            note(name + ": " + where + " holds the values the scanner wrote, not those of " + edited_line + ": " +
                 both_texts);
        } else {
            return {Verdict::mismatch, differs(*wrong) + "; " + edited_line + " was edited: " + both_texts};
        }
    }
    std::string all_match = name + ": " + records(count) + " checked, all match";
    if (edited != 0) all_match += ", " + std::to_string(edited) + " as edited in " + values.name();
    return {Verdict::match, all_match};
}

}  // namespace reconv::verify
