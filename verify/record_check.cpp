/*
 * Works out, field by field, what bytes the migration must have written and compares them with the
 * new record. check_record walks the fields in layout order, has expected_field build the right
 * bytes from the old record or the decoded decimal, and stops at the first difference.
 * decimal_mismatch or field_mismatch then turns that position into a report. A running column
 * number ties each decimal field to its entry in the expected decimals.
 */
#include "verify/record_check.hpp"

#include <algorithm>
#include <vector>

#include "numbers/real6.hpp"
#include "records/record_layout.hpp"
#include "verify/expected_decimals.hpp"

namespace reconv::verify {

namespace {

using verify_report::Mismatch;

// A long field is shown from its first wrong byte on, this many bytes at most.
constexpr std::size_t kShownBytes = 16;

// `column` counts from 0 and is reported from 1. Capacity is 0 for whatever is not a string.
verify_report::FieldAt field_at(const Field& field, std::size_t column) {
    return {field.kind, field.new_offset, field.new_width,
            field.kind == FieldKind::string ? string_capacity(field) : std::size_t{0}, column + 1};
}

// The new field's bytes as the migration must make them.
std::vector<std::uint8_t> expected_field(const Field& field, const std::uint8_t* old_record,
                                         const ExpectedDecimal* decimal) {
    // Starting from zeros settles string tails and dropped fields: whatever no case below writes
    // must be zero in the new record too.
    std::vector<std::uint8_t> bytes(field.new_width, 0);
    const std::uint8_t* from = old_record + field.old_offset;
    switch (field.kind) {
        case FieldKind::byte:
        case FieldKind::word:
        case FieldKind::block: std::copy(from, from + field.old_width, bytes.begin()); break;
        case FieldKind::string: {
            // The old length byte may claim more than the field can hold. With a capacity of 80, a
            // length of 200 gives a length byte of 80 and 80 characters.
            const std::size_t kept = std::min<std::size_t>(from[0], string_capacity(field));
            bytes[0] = static_cast<std::uint8_t>(kept);
            std::copy(from + 1, from + 1 + kept, bytes.begin() + 1);
            break;
        }
        // `decimal` is null for the other kinds, so only this case may read it.
        case FieldKind::decimal: std::copy(decimal->bytes.begin(), decimal->bytes.end(), bytes.begin()); break;
        case FieldKind::dropped: break;
    }
    return bytes;
}

// Also serves a value that does not fit, with `first_wrong` 0.
Mismatch decimal_mismatch(const Field& field, std::size_t column, const ExpectedDecimals& decimals,
                          const std::uint8_t* found, std::size_t first_wrong) {
    const ExpectedDecimal& decimal = decimals.columns[column];
    verify_report::Real6Expected expected{decimal.fits,      decimal.bytes,       decimal.text,
                                          decimal.old_value, decimals.value_file, decimals.edited_line};
    verify_report::Real6Found shown;
    std::copy(found, found + kReal6Width, shown.bytes.begin());
    shown.value = real6_to_double(found);
    return {field.new_offset + first_wrong, field_at(field, column), std::move(expected), shown};
}

Mismatch field_mismatch(const Field& field, std::size_t column, const std::vector<std::uint8_t>& expected,
                        const std::uint8_t* found, std::size_t first_wrong) {
    Mismatch mismatch{field.new_offset + first_wrong, field_at(field, column), {}, {}};
    if (field.kind == FieldKind::string) {
        // As many characters as the length byte claims, within the field.
        const std::size_t found_length = std::min<std::size_t>(found[0], string_capacity(field));
        verify_report::Characters shown{{reinterpret_cast<const char*>(found + 1), found_length}, {}, {}};
        // Set only when the claim was cut: a length byte of 90 in a field of capacity 80 shows 80
        // characters and reports the 90.
        if (found[0] != found_length) shown.length_byte = found[0];
        // Index 0 is the length byte and the characters follow from 1. With an expected length of
        // 3, a first difference at index 4 or later lies in the tail, so length and characters
        // agree.
        if (first_wrong > expected[0]) shown.tail_not_zero = first_wrong;
        mismatch.expected =
            verify_report::Characters{{reinterpret_cast<const char*>(expected.data() + 1), expected[0]}, {}, {}};
        mismatch.found = std::move(shown);
        return mismatch;
    }
    // The caller found a difference, so `first_wrong` is inside the field and at least one byte is
    // shown. A 40-byte field wrong from index 30 shows 10 bytes, not 16.
    const std::size_t shown = std::min(kShownBytes, expected.size() - first_wrong);
    const auto from = expected.begin() + static_cast<std::ptrdiff_t>(first_wrong);
    mismatch.expected = verify_report::Bytes{{from, from + static_cast<std::ptrdiff_t>(shown)},
                                             field.new_width > kShownBytes ? std::optional(first_wrong) : std::nullopt};
    mismatch.found = verify_report::Bytes{{found + first_wrong, found + first_wrong + shown}, std::nullopt};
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
        // A value that does not fit is a mismatch whatever the new record holds, so this comes
        // before any comparison.
        if (is_decimal && !decimal->fits) return decimal_mismatch(field, column, decimals, found, 0);

        const std::vector<std::uint8_t> expected = expected_field(field, old_record, decimal);
        // `found` has no end of its own: the new record must be readable for the field's whole new
        // width.
        const auto wrong = std::mismatch(expected.begin(), expected.end(), found);
        if (wrong.first != expected.end()) {
            const auto first_wrong = static_cast<std::size_t>(wrong.first - expected.begin());
            return is_decimal ? decimal_mismatch(field, column, decimals, found, first_wrong)
                              : field_mismatch(field, column, expected, found, first_wrong);
        }
        // Moves on only past a decimal, so `decimals.columns` needs an entry for each decimal
        // field, in layout order.
        if (is_decimal) ++column;
    }
    return std::nullopt;
}

}  // namespace reconv::verify
