/*
 * Decides the verdict for one data file in stages: ambiguous names, presence, file sizes, record
 * counts, and last the records themselves. The first finding ends the check, and its verdict and
 * line are returned together. The size tests also prepare the record loop: past them both files
 * hold a whole and equal number of records, so the n-th old record can be paired with the n-th new
 * one.
 */
#include "verify/file_check.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "verify/data_file_reading.hpp"
#include "verify/record_check.hpp"

namespace reconv::verify {

namespace {

std::string records(std::uintmax_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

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
    // At least one side must be ambiguous: with none, at(0) throws std::out_of_range. check_file
    // calls this only behind that test.
    return "ambiguous " + (sides.size() == 2 ? sides[0] + ", and " + sides[1] : sides.at(0));
}

}  // namespace

FileReport check_file(const CheckedDirectory& old_dir, const CheckedDirectory& new_dir, const DataFileKind& kind) {
    const std::string name(kind.data_name);
    const DataFileEntry old_entry = old_dir.data_file(kind);
    const DataFileEntry new_entry = new_dir.data_file(kind);
    // The programs passed such a file over; which of the spellings is the data is not known.
    if (old_entry.ambiguous() || new_entry.ambiguous())
        return {Verdict::ambiguous, name + ": " + ambiguity(old_entry, new_entry) + "; nothing checked"};

    const std::string& old_path = old_entry.path;
    const std::string& new_path = new_entry.path;
    const std::optional<std::uintmax_t> old_size = regular_file_size(old_path);
    const std::optional<std::uintmax_t> new_size = regular_file_size(new_path);

    // Handled before the one-sided cases, so that each of those means the other file is there.
    // Past these three returns both sizes hold a value and may be dereferenced.
    if (!old_size && !new_size) return {Verdict::absent, name + ": in neither directory, nothing to check"};
    if (!old_size) return {Verdict::mismatch, name + ": missing from the old directory, but present in the new one"};
    if (!new_size) return {Verdict::mismatch, name + ": missing from the new directory"};

    // An empty old file passes, since 0 leaves no remainder, and counts as zero records.
    if (*old_size % kind.old_record_size != 0) {
        return {Verdict::mismatch, name + ": the old file's " + std::to_string(*old_size) +
                                       " bytes are not a whole number of " + std::to_string(kind.old_record_size) +
                                       "-byte records, so it was never converted"};
    }
    // A new file still in the old layout: the migration never converted it.
    const std::string not_converted = ": still in the old layout, never converted";
    // A size that divides by both record sizes slips through the remainder test below. With
    // records of 60 old and 40 new bytes, an unconverted 120-byte file would otherwise be reported
    // as 2 records against 3. Two empty files are identical too, but they are let through.
    if (*new_size == *old_size && *new_size != 0 && same_bytes(old_path, new_path)) {
        return {Verdict::mismatch, name + ": the new file is byte for byte the old one" + not_converted};
    }
    // With the same record sizes, 180 bytes are 3 old records but leave 20 bytes over at 40, so
    // only the old layout fits.
    if (*new_size % kind.old_record_size == 0 && *new_size % kind.new_record_size != 0) {
        return {Verdict::mismatch, name + ": the new file's " + std::to_string(*new_size) + " bytes are " +
                                       records(*new_size / kind.old_record_size) + " of " +
                                       std::to_string(kind.old_record_size) + " bytes, not a whole number of " +
                                       std::to_string(kind.new_record_size) + "-byte records" + not_converted};
    }
    if (*new_size % kind.new_record_size != 0) {
        return {Verdict::mismatch, name + ": the new file's " + std::to_string(*new_size) +
                                       " bytes are not a whole number of " + std::to_string(kind.new_record_size) +
                                       "-byte records"};
    }
    // Both divisions are exact here, as sizes with a remainder have returned above.
    const std::uintmax_t count = *old_size / kind.old_record_size;
    const std::uintmax_t new_count = *new_size / kind.new_record_size;
    if (count != new_count) {
        return {Verdict::mismatch,
                name + ": " + records(count) + " in the old file, " + std::to_string(new_count) + " in the new one"};
    }

    RecordStream old_records(old_path, kind.old_record_size);
    RecordStream new_records(new_path, kind.new_record_size);
    if (!old_records.is_open() || !new_records.is_open()) {
        // When neither file opens, the old one is named.
        const std::string& path = old_records.is_open() ? new_path : old_path;
        return {Verdict::unreadable, name + ": cannot read " + path + ": " + std::strerror(errno)};
    }
    // Counted from 1 because the number goes into the messages. Two empty files skip the loop and
    // match with 0 records.
    for (std::uintmax_t record = 1; record <= count; ++record) {
        const std::uint8_t* old_record = old_records.next();
        const std::uint8_t* new_record = new_records.next();
        // The file sizes promised this record, so a null pointer is reported as a failed read, not
        // as a wrong record.
        if (old_record == nullptr || new_record == nullptr) {
            return {Verdict::unreadable, name + ": reading record " + std::to_string(record) + " failed"};
        }
        if (const std::optional<Mismatch> wrong = check_record(kind, old_record, new_record)) {
            return {Verdict::mismatch, name + ": record " + std::to_string(record) + " of " + std::to_string(count) +
                                           " differs at new offset " + std::to_string(wrong->new_offset) + ", " +
                                           wrong->field + ": expected " + wrong->expected + ", found " + wrong->found};
        }
    }
    return {Verdict::match, name + ": " + records(count) + " checked, all match"};
}

}  // namespace reconv::verify
