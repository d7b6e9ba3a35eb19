#include "verify/record_check.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "numbers/real6.hpp"
#include "records/record_layout.hpp"
#include "verify/expected_decimals.hpp"
#include "verify/shown_text.hpp"

namespace reconv::verify {

namespace {

// A long field is shown from its first wrong byte on, this many bytes at most.
constexpr std::size_t kShownBytes = 16;

std::string hex_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i > 0) text += ' ';
        text += two;
    }
    return text;
}

std::string number_for_reading(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The string with its length, quoted.
std::string quoted_string(const std::uint8_t* characters, std::size_t length) {
    return quoted({reinterpret_cast<const char*>(characters), length}) + " (length " + std::to_string(length) + ")";
}

std::string describe(const Field& field, std::size_t column) {
    const std::string at = " at new offset " + std::to_string(field.new_offset);
    switch (field.kind) {
        case FieldKind::byte: return "byte" + at;
        case FieldKind::word: return "word" + at;
        case FieldKind::block: return std::to_string(field.new_width) + "-byte block" + at;
        case FieldKind::string: return "string of up to " + std::to_string(string_capacity(field)) + " characters" + at;
        case FieldKind::decimal: return "decimal value " + std::to_string(column + 1) + at;
        case FieldKind::dropped: return std::to_string(field.new_width) + "-byte range not carried over" + at;
    }
    return "field" + at;
}

// The new field's bytes as the migration must make them; for a decimal value that
// does not fit a 6-byte real, nothing can be right and `fits` says so.
std::vector<std::uint8_t> expected_field(const Field& field, const std::uint8_t* old_record,
                                         const ExpectedDecimal* decimal) {
    std::vector<std::uint8_t> bytes(field.new_width, 0);
    const std::uint8_t* from = old_record + field.old_offset;
    switch (field.kind) {
        case FieldKind::byte:
        case FieldKind::word:
        case FieldKind::block: std::copy(from, from + field.old_width, bytes.begin()); break;
        case FieldKind::string: {
            const std::size_t kept = std::min<std::size_t>(from[0], string_capacity(field));
            bytes[0] = static_cast<std::uint8_t>(kept);
            std::copy(from + 1, from + 1 + kept, bytes.begin() + 1);
            break;
        }
        case FieldKind::decimal: std::copy(decimal->bytes.begin(), decimal->bytes.end(), bytes.begin()); break;
        case FieldKind::dropped: break;
    }
    return bytes;
}

Mismatch decimal_mismatch(const Field& field, std::size_t column, const ExpectedDecimals& decimals,
                          const std::uint8_t* found, std::size_t first_wrong) {
    const ExpectedDecimal& decimal = decimals.columns[column];
    Mismatch mismatch;
    mismatch.new_offset = field.new_offset + first_wrong;
    mismatch.field = describe(field, column);
    const std::string origin = quoted(decimal.text) + " from " +
                               (decimals.edited_line.empty() ? "the old value " + number_for_reading(decimal.old_value)
                                                             : decimals.edited_line);
    mismatch.expected = decimal.fits ? hex_bytes(decimal.bytes.data(), kReal6Width) + " (" + origin + ")"
                                     : "no 6-byte real: " + origin + " is too large for one";
    mismatch.found = hex_bytes(found, kReal6Width) + " (" + number_for_reading(real6_to_double(found)) + ")";
    return mismatch;
}

Mismatch field_mismatch(const Field& field, std::size_t column, const std::vector<std::uint8_t>& expected,
                        const std::uint8_t* found, std::size_t first_wrong) {
    Mismatch mismatch;
    mismatch.new_offset = field.new_offset + first_wrong;
    mismatch.field = describe(field, column);
    if (field.kind == FieldKind::string) {
        // Quote as many characters as the length byte claims, within the field.
        const std::size_t found_length = std::min<std::size_t>(found[0], string_capacity(field));
        mismatch.expected = quoted_string(expected.data() + 1, expected[0]);
        mismatch.found = quoted_string(found + 1, found_length);
        if (found[0] != found_length) mismatch.found += ", length byte " + std::to_string(found[0]);
        if (first_wrong > expected[0])
            mismatch.found += ", byte " + std::to_string(first_wrong) + " of its tail not zero";
        return mismatch;
    }
    const std::size_t shown = std::min(kShownBytes, expected.size() - first_wrong);
    const std::string from_where =
        field.new_width > kShownBytes ? " (from byte " + std::to_string(first_wrong) + " of the field)" : "";
    mismatch.expected = hex_bytes(expected.data() + first_wrong, shown) + from_where;
    mismatch.found = hex_bytes(found + first_wrong, shown);
    return mismatch;
}

}  // namespace

std::optional<Mismatch> check_record(const DataFileKind& kind, const std::uint8_t* old_record,
                                     const std::uint8_t* new_record, const ExpectedDecimals& decimals) {
    std::size_t column = 0;
    for (const Field& field : kind.fields) {
        const bool is_decimal = field.kind == FieldKind::decimal;
        const ExpectedDecimal* decimal = is_decimal ? &decimals.columns[column] : nullptr;
        const std::uint8_t* found = new_record + field.new_offset;
        if (is_decimal && !decimal->fits) return decimal_mismatch(field, column, decimals, found, 0);

        const std::vector<std::uint8_t> expected = expected_field(field, old_record, decimal);
        const auto wrong = std::mismatch(expected.begin(), expected.end(), found);
        if (wrong.first != expected.end()) {
            const auto first_wrong = static_cast<std::size_t>(wrong.first - expected.begin());
            return is_decimal ? decimal_mismatch(field, column, decimals, found, first_wrong)
                              : field_mismatch(field, column, expected, found, first_wrong);
        }
        if (is_decimal) ++column;
    }
    return std::nullopt;
}

}  // namespace reconv::verify
