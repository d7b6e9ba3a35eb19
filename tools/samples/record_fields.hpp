// Field-level access to old-layout records, so that fixtures say what they put where
// instead of spelling out bytes. Fields are addressed by their index in the kind's table
// (counted from 0), decimal values by their column (counted from 0: column 0 is the first
// value of a value-file line). Misuse, such as a string longer than its field, throws
// std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/data_files.hpp"

namespace reconv::samples {

// The index of the field that starts at `old_offset` in the old layout.
std::size_t field_index_at(const DataFileKind& kind, std::size_t old_offset);

// The old-layout bytes of one field.
std::span<std::uint8_t> field_bytes(std::span<std::uint8_t> old_record, const DataFileKind& kind,
                                    std::size_t field_index);
std::span<const std::uint8_t> field_bytes(std::span<const std::uint8_t> old_record, const DataFileKind& kind,
                                          std::size_t field_index);

// Writes the length byte and `text`, then `leftover` behind the text (cut at the field's
// end), and zero bytes for the rest of the field.
void set_string(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                std::string_view text, std::string_view leftover = {});

// Writes only the length byte, which may exceed the field's capacity.
void set_length_byte(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                     std::uint8_t length);

// Sets every byte of the field to `value`; any kind of field.
void fill_field(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                std::uint8_t value);

// A byte or 16-bit word field, the word low byte first.
void set_number(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t field_index,
                std::uint16_t value);

// The double of decimal value `column`, least significant byte first.
void set_decimal(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::size_t column, double value);
double get_decimal(std::span<const std::uint8_t> old_record, const DataFileKind& kind, std::size_t column);

}  // namespace reconv::samples
