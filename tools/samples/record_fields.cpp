/*
 * Reads and writes single fields inside the raw bytes of an old-layout record, guided by the
 * offsets and widths in the kind's tables. The setters for fields obtain their bytes from
 * field_bytes, which checks the record's size and the field index before it cuts out the range.
 * Decimal values take a second route, by column through the table of decimal offsets. No state is
 * kept between calls; the caller owns the record, and the spans returned are views into it.
 */
#include "samples/record_fields.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "records/double_le.hpp"

namespace reconv::samples {

namespace {

const Field& field_of(const DataFileKind& kind, std::size_t field_index) {
    if (field_index >= kind.fields.size()) {
        throw std::invalid_argument("field index " + std::to_string(field_index) + " beyond " +
                                    std::string(kind.data_name) + "'s record");
    }
    return kind.fields[field_index];
}

// The size must match exactly, not just suffice: subspan and operator[] on a span check nothing
// themselves, so the offsets from the kind's tables are only valid for a record of this size.
void check_record(std::size_t size, const DataFileKind& kind) {
    if (size != kind.old_record_size) {
        throw std::invalid_argument("an old " + std::string(kind.data_name) + " record has " +
                                    std::to_string(kind.old_record_size) + " bytes, not " + std::to_string(size));
    }
}

const Field& string_field(const DataFileKind& kind, std::size_t field_index) {
    const Field& field = field_of(kind, field_index);
    if (field.kind != FieldKind::string) {
        throw std::invalid_argument("field " + std::to_string(field_index) + " is not a string");
    }
    return field;
}

// Columns count the decimal values alone, so a column number is not a field index and the two
// cannot be exchanged.
std::size_t decimal_offset(const DataFileKind& kind, std::size_t column) {
    if (column >= kind.columns) {
        throw std::invalid_argument("column " + std::to_string(column) + " beyond " + std::string(kind.data_name) +
                                    "'s decimal values");
    }
    return kind.old_decimal_offsets[column];
}

}  // namespace

std::size_t field_index_at(const DataFileKind& kind, std::size_t old_offset) {
    // Only the first byte of a field matches; an offset inside a field throws like one past the
    // record.
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
        if (kind.fields[i].old_offset == old_offset) return i;
    }
    throw std::invalid_argument("no field of " + std::string(kind.data_name) + " starts at " +
                                std::to_string(old_offset));
}

std::span<std::uint8_t> field_bytes(std::span<std::uint8_t> old_record, const DataFileKind& kind,
                                    std::size_t field_index) {
    check_record(old_record.size(), kind);
    const Field& field = field_of(kind, field_index);
    return old_record.subspan(field.old_offset, field.old_width);
}

std::span<const std::uint8_t> field_bytes(std::span<const std::uint8_t> old_record, const DataFileKind& kind,
                                          std::size_t field_index) {
    check_record(old_record.size(), kind);
    const Field& field = field_of(kind, field_index);
    return old_record.subspan(field.old_offset, field.old_width);
}

void set_string(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                std::string_view text, std::string_view leftover) {
    const Field& field = string_field(kind, field_index);
    // Checked before the record is touched, so text that is too long leaves the old contents
    // intact. It also keeps the subtraction for the leftover's room from wrapping below zero.
    if (text.size() > string_capacity(field)) {
        throw std::invalid_argument("\"" + std::string(text) + "\" exceeds its field of " +
                                    std::to_string(string_capacity(field)) + " characters");
    }
    const std::span<std::uint8_t> bytes = field_bytes(old_record, kind, field_index);
    // Clearing the whole field first removes what an earlier call left, so bytes behind text and
    // leftover are zero.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + 1);
    // With a capacity of 8, text "AB" and leftover "CDEFGHIJ", the room is 6: the field holds the
    // length 2, then "AB", then "CDEFGH". The length byte counts the text alone, so a reader that
    // honours it does not see the leftover.
    const std::size_t room = string_capacity(field) - text.size();
    const std::string_view kept = leftover.substr(0, std::min(room, leftover.size()));
    std::copy(kept.begin(), kept.end(), bytes.begin() + 1 + static_cast<std::ptrdiff_t>(text.size()));
}

void set_length_byte(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                     std::uint8_t length) {
    // Called for its check alone: it throws if the field is not a string, and the result is not
    // needed.
    string_field(kind, field_index);
    field_bytes(old_record, kind, field_index)[0] = length;
}

void fill_field(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                std::uint8_t value) {
    const std::span<std::uint8_t> bytes = field_bytes(old_record, kind, field_index);
    std::fill(bytes.begin(), bytes.end(), value);
}

void set_number(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                std::uint16_t value) {
    const Field& field = field_of(kind, field_index);
    const std::span<std::uint8_t> bytes = field_bytes(old_record, kind, field_index);
    // A byte field given more than 0xFF falls through to the throw at the end instead of losing
    // its high bits. Fields that are neither byte nor word end there too.
    if (field.kind == FieldKind::byte && value <= 0xFF) {
        bytes[0] = static_cast<std::uint8_t>(value);
    } else if (field.kind == FieldKind::word) {
        // 0x1234 is stored as 0x34, 0x12.
        bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[1] = static_cast<std::uint8_t>(value >> 8);
    } else {
        throw std::invalid_argument("field " + std::to_string(field_index) + " cannot hold " + std::to_string(value));
    }
}

void set_decimal(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t column, double value) {
    check_record(old_record.size(), kind);
    const std::size_t offset = decimal_offset(kind, column);
    // The bit pattern is copied, not the numeric value, so negative zero keeps its sign. Shifting
    // the bytes out makes their order independent of the host: 1.0 becomes six zero bytes, then
    // 0xF0, 0x3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i) {
        old_record[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

double get_decimal(std::span<const std::uint8_t> old_record, const DataFileKind& kind, std::size_t column) {
    check_record(old_record.size(), kind);
    const std::size_t offset = decimal_offset(kind, column);
    return load_double_le(old_record.data() + offset);
}

}  // namespace reconv::samples
