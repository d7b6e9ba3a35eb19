// What reconv-verify found of each data file, as values: its check (verify/) returns them,
// and messages.hpp makes its lines of them, in the one home of the programs' words, as the
// programs' lines are made of a FileReport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "numbers/real6.hpp"
#include "records/record_layout.hpp"

namespace reconv::verify_report {

// A field of a new record, as a finding names it.
struct FieldAt {
    FieldKind kind = FieldKind::byte;
    std::size_t new_offset = 0;
    std::size_t new_width = 0;
    std::size_t capacity = 0;  // a string's characters
    std::size_t column = 0;    // a decimal value's place on its line, from 1
};

// Bytes of a field from its first wrong one, shown in hexadecimal; `from_byte` where the
// field is too long to show whole.
struct Bytes {
    std::vector<std::uint8_t> bytes;
    std::optional<std::size_t> from_byte;
};
// The characters of a string field, as many as its length byte claims within the field;
// found: a length byte that claims more, and the first byte behind the string that is
// not zero.
struct Characters {
    std::string text;
    std::optional<unsigned> length_byte;
    std::optional<std::size_t> tail_not_zero;
};
// A 6-byte real found, and the number it holds.
struct Real6Found {
    Real6 bytes{};
    double value = 0;
};
// What a 6-byte real must hold: the encoding of the line's text, which came from the old
// value (the scanner's line) or from line `edited_line` of `value_file`, edited.
struct Real6Expected {
    bool fits = true;  // false: the text is too large for a 6-byte real
    Real6 bytes{};
    std::string text;
    double old_value = 0;
    std::string value_file;
    std::uint64_t edited_line = 0;  // 0: the scanner's line
};
using Shown = std::variant<Bytes, Characters, Real6Found, Real6Expected>;

// The first wrong field of a new record.
struct Mismatch {
    std::size_t new_offset = 0;  // its first wrong byte
    FieldAt field;
    Shown expected, found;
};

// A value-file line edited by hand, and the scanner's text for its record.
struct Edit {
    std::string value_file;  // the spelling found
    std::uint64_t line = 0;
    std::string text, scanned;
};

// Why a value file beside the migrated data file is not used.
struct ValueFileUnused {
    enum class Why { ambiguous, does_not_open, not_one_link, read_failed, line_not_taken, more_lines, changed };
    Why why = Why::changed;
    std::vector<std::string> spellings;  // ambiguous: each one found
    int code = 0;                        // does_not_open, read_failed: the platform code
    std::uint64_t number = 0;            // line_not_taken: the line; more_lines: the records
};

// What the check of one data file found: the file's own line.
struct Finding {
    enum class What {
        ambiguous,              // several spellings on a side: nothing checked
        unreadable,             // `path` did not open by the programs' rules: `code`
        in_neither,             // no file on either side
        missing_from_old,       // only in the new directory
        missing_from_new,       // only in the old directory
        old_size_not_whole,     // the old file's `bytes` are no whole number of old records
        new_is_old_bytes,       // the new file is the old one, byte for byte
        new_in_old_layout,      // the new file's `bytes` are old records, no whole number of new ones
        new_size_not_whole,     // the new file's `bytes` are no whole number of new records
        counts_differ,          // `records` in the old file, `new_records` in the new one
        record_unreadable,      // reading `record` failed
        value_file_unreadable,  // reading `value_file` failed with `code` at line `record`
        record_differs,         // `record` of `records` holds `mismatch`, its line perhaps `edit`ed
        all_match,              // `records` checked, `edited` of them as edited in `value_file`
    };
    What what = What::all_match;
    std::vector<std::string> old_spellings, new_spellings;  // ambiguous: each side's, empty where it is not
    std::string path;
    int code = 0;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0, new_records = 0, record = 0, edited = 0;
    std::string value_file;
    std::optional<Mismatch> mismatch;
    std::optional<Edit> edit;
};

// A line told on the way, before the file's own.
struct Note {
    enum class What {
        value_file_not_used,  // `value_file`, for `unused`
        record_as_edited,     // `record` holds the values of the line `edit`
        record_as_scanned,    // `record` holds the scanner's values, not those of the line `edit`
    };
    What what = What::value_file_not_used;
    std::string value_file;
    ValueFileUnused unused;
    std::uint64_t record = 0;
    Edit edit;
};

}  // namespace reconv::verify_report
