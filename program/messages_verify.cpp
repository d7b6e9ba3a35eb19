// reconv-verify's lines about each data file, made of what its check found
// (verify_report.hpp): the other half of messages.hpp.
#include <cstdio>
#include <string>

#include "program/message_pieces.hpp"
#include "program/messages.hpp"

namespace reconv::messages {
namespace {

using pieces::counted;
using pieces::error_text;
using pieces::quoted;
using pieces::shown;
namespace report = verify_report;

// A long field is shown from its first wrong byte on, this many bytes at most.
constexpr std::size_t kShownBytes = 16;

// The bytes as two-digit upper-case hex with single spaces between, so 0A and FF give "0A FF"; a
// count of 0 gives an empty text.
std::string hex_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Two digits and the terminating zero need three places, and a uint8_t never formats to
        // more than "FF", so the buffer cannot cut the text short.
        char two[4];
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i > 0) text += ' ';
        text += two;
    }
    return text;
}

// Seventeen significant digits are enough to tell any two different doubles apart, at the price of
// showing 0.1 as 0.10000000000000001. The longest result, such as -1.7976931348623157e+308, takes
// 24 characters and fits the buffer.
std::string number_for_reading(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string spellings(const std::vector<std::string>& candidates) {
    std::string text;
    // The separator is chosen before the name is appended, so the first name gets none and the
    // list neither begins nor ends with a comma.
    for (const std::string& name : candidates) text += (text.empty() ? "" : ", ") + shown(name);
    return text;
}

// "ambiguous in the new directory: GrpFile.Vdx, grpfile.vdx", for each side where it is.
std::string ambiguity(const report::Finding& found) {
    std::vector<std::string> sides;
    if (!found.old_spellings.empty()) sides.push_back("in the old directory: " + spellings(found.old_spellings));
    if (!found.new_spellings.empty()) sides.push_back("in the new directory: " + spellings(found.new_spellings));
    // At least one side must have spellings: with both lists empty, at(0) throws
    // std::out_of_range. With both filled, the old directory is told first.
    return "ambiguous " + (sides.size() == 2 ? sides[0] + ", and " + sides[1] : sides.at(0)) + "; nothing checked";
}

// Reads only the value file and the line of the edit, which is why ShownValue can pass an Edit
// whose two texts are empty.
std::string edited_line(const report::Edit& edit) {
    return shown(edit.value_file) + " line " + std::to_string(edit.line);
}

// The edited text comes first and the scanner's second, whichever of the two the record turned out
// to hold; the words around it have to say that.
std::string both_texts(const report::Edit& edit) {
    return quoted(edit.text) + " where the scanner wrote " + quoted(edit.scanned);
}

// For a block or a dropped range the width shown is the one in the new layout, for a string it is
// the capacity, and for a decimal the column. A dropped range of width 4 at offset 12 gives
// "4-byte range not carried over at new offset 12".
std::string field_named(const report::FieldAt& field) {
    const std::string at = " at new offset " + std::to_string(field.new_offset);
    switch (field.kind) {
        case FieldKind::byte: return "byte" + at;
        case FieldKind::word: return "word" + at;
        case FieldKind::block: return std::to_string(field.new_width) + "-byte block" + at;
        case FieldKind::string: return "string of up to " + std::to_string(field.capacity) + " characters" + at;
        case FieldKind::decimal: return "decimal value " + std::to_string(field.column) + at;
        case FieldKind::dropped: return std::to_string(field.new_width) + "-byte range not carried over" + at;
    }
    // Reached only by a kind without a case above; it still tells the offset.
    return "field" + at;
}

// The visitor for both sides of a mismatch, expected and found. Each alternative of either variant
// needs an overload here, or std::visit does not compile.
struct ShownValue {
    std::string operator()(const report::Bytes& bytes) const {
        // The cut at kShownBytes leaves no mark in the text, so 16 bytes shown may stand for more.
        std::string text = hex_bytes(bytes.bytes.data(), std::min(bytes.bytes.size(), kShownBytes));
        // The bytes are printed from their beginning here, so whoever fills them has already
        // started them at from_byte; this only tells the reader where they start.
        if (bytes.from_byte) text += " (from byte " + std::to_string(*bytes.from_byte) + " of the field)";
        return text;
    }
    std::string operator()(const report::Characters& characters) const {
        // The length is that of the text itself, not of its quoted form. The length byte is told
        // separately, and only when the finding carries one.
        std::string text = quoted(characters.text) + " (length " + std::to_string(characters.text.size()) + ")";
        if (characters.length_byte) text += ", length byte " + std::to_string(*characters.length_byte);
        if (characters.tail_not_zero)
            text += ", byte " + std::to_string(*characters.tail_not_zero) + " of its tail not zero";
        return text;
    }
    std::string operator()(const report::Real6Found& real) const {
        return hex_bytes(real.bytes.data(), real.bytes.size()) + " (" + number_for_reading(real.value) + ")";
    }
    std::string operator()(const report::Real6Expected& real) const {
        // An edited_line of 0 means that the text was derived from the old file's value, which is
        // then shown in full; any other number names the line of the value file it came from.
        const std::string origin = quoted(real.text) + " from " +
                                   (real.edited_line == 0 ? "the old value " + number_for_reading(real.old_value)
                                                          : edited_line({real.value_file, real.edited_line, {}, {}}));
        // Where the value does not fit there are no bytes to expect, so real.bytes is left unread
        // and the text that was too large is told instead.
        return real.fits ? hex_bytes(real.bytes.data(), real.bytes.size()) + " (" + origin + ")"
                         : "no 6-byte real: " + origin + " is too large for one";
    }
};

// Needs found.mismatch to be set, as it is dereferenced unchecked. Two offsets are shown, the
// mismatch's own and that of the field it lies in.
std::string differs(const report::Finding& found) {
    const report::Mismatch& wrong = *found.mismatch;
    std::string text = "record " + std::to_string(found.record) + " of " + std::to_string(found.records) +
                       " differs at new offset " + std::to_string(wrong.new_offset) + ", " + field_named(wrong.field) +
                       ": expected " + std::visit(ShownValue{}, wrong.expected) + ", found " +
                       std::visit(ShownValue{}, wrong.found);
    // An edit is told only when the finding has one, so the reader can see that the expected value
    // came from a changed line.
    if (found.edit) text += "; " + edited_line(*found.edit) + " was edited: " + both_texts(*found.edit);
    return text;
}

// A new file still in the old layout: the migration never converted it.
constexpr std::string_view kNotConverted = ": still in the old layout, never converted";

// What the finding says behind the file's name.
std::string what_was_found(const DataFileKind& kind, const report::Finding& found) {
    using What = report::Finding::What;
    const std::string old_size = std::to_string(kind.old_record_size), new_size = std::to_string(kind.new_record_size);
    switch (found.what) {
        case What::ambiguous: return ambiguity(found);
        case What::unreadable: return "cannot read " + shown(found.path) + " " + error_text(found.code);
        case What::in_neither: return "in neither directory, nothing to check";
        case What::missing_from_old: return "missing from the old directory, but present in the new one";
        case What::missing_from_new: return "missing from the new directory";
        case What::old_size_not_whole:
            return "the old file's " + std::to_string(found.bytes) + " bytes are not a whole number of " + old_size +
                   "-byte records, so it was never converted";
        case What::new_is_old_bytes: return "the new file is byte for byte the old one" + std::string(kNotConverted);
        // Here found.records counts records of the old size. With sizes of 100 old and 90 new, 600
        // bytes make 6 old records but no whole number of new ones, which is what this line tells.
        case What::new_in_old_layout:
            return "the new file's " + std::to_string(found.bytes) + " bytes are " + counted(found.records, "record") +
                   " of " + old_size + " bytes, not a whole number of " + new_size + "-byte records" +
                   std::string(kNotConverted);
        case What::new_size_not_whole:
            return "the new file's " + std::to_string(found.bytes) + " bytes are not a whole number of " + new_size +
                   "-byte records";
        case What::counts_differ:
            return counted(found.records, "record") + " in the old file, " + std::to_string(found.new_records) +
                   " in the new one";
        case What::record_unreadable: return "reading record " + std::to_string(found.record) + " failed";
        // For this finding found.record is the number of the line in the value file where reading
        // stopped.
        case What::value_file_unreadable:
            return "reading " + shown(found.value_file) + " failed " + error_text(found.code) + " at line " +
                   std::to_string(found.record);
        case What::record_differs: return differs(found);
        // Only all_match may leave the switch. A new What needs its own case that returns, or it
        // would be reported below as a full match.
        case What::all_match: break;
    }
    std::string text = counted(found.records, "record") + " checked, all match";
    // The edited records are part of the count before them, not in addition to it.
    if (found.edited != 0) text += ", " + std::to_string(found.edited) + " as edited in " + shown(found.value_file);
    return text;
}

// The meaning of unused.number depends on the reason: the refused line for line_not_taken, the
// number of records for more_lines. The result is a clause that verify_note sets behind "is not
// used: ".
std::string why_not_used(const report::ValueFileUnused& unused) {
    using Why = report::ValueFileUnused::Why;
    switch (unused.why) {
        case Why::ambiguous: return "its name is ambiguous: " + spellings(unused.spellings);
        case Why::does_not_open: return "it does not open " + error_text(unused.code);
        case Why::not_one_link: return "it is not a regular file of one link";
        case Why::read_failed: return "reading it failed " + error_text(unused.code);
        case Why::line_not_taken: return "the converter does not take its line " + std::to_string(unused.number);
        case Why::more_lines: return "it holds more lines than the " + counted(unused.number, "record");
        case Why::changed: break;
    }
    return "it changed while it was checked";
}

}  // namespace

// Puts the data file's name before the finding, so the texts made by what_was_found must not name
// it themselves at their start.
std::string verify_finding(const DataFileKind& kind, const verify_report::Finding& found) {
    return std::string(kind.data_name).append(": ").append(what_was_found(kind, found));
}

std::string verify_note(const DataFileKind& kind, const verify_report::Note& note) {
    using What = report::Note::What;
    // Built for the two notes about a single record; the note about an unused value file concerns
    // the whole file and leaves the record number out.
    const std::string where = std::string(kind.data_name) + ": record " + std::to_string(note.record);
    switch (note.what) {
        case What::value_file_not_used:
            return std::string(kind.data_name) + ": " + shown(note.value_file) +
                   " in the new directory is not used: " + why_not_used(note.unused) +
                   "; the records are checked against the values the scanner writes";
        case What::record_as_edited:
            return where + " as edited in " + edited_line(note.edit) + ": " + both_texts(note.edit);
        case What::record_as_scanned: break;
    }
    // The record_as_scanned note: both texts are shown as in the edited case, but here the record
    // matches the second one, the scanner's.
    return where + " holds the values the scanner wrote, not those of " + edited_line(note.edit) + ": " +
           both_texts(note.edit);
}

}  // namespace reconv::messages
