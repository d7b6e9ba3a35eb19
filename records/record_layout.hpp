// The record layouts of the three data files as data: one row per field, in record
// order, with its kind and its place in the old layout (doubles) and the new one (Real6).
// Everything else that depends on a layout (record sizes, decimal offsets, the copy
// plan of the record builder) is derived from these tables, never typed a second time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reconv {

enum class FieldKind : std::uint8_t {
    byte,     // one byte, copied as it is
    word,     // a 16-bit word, low byte first, copied as it is
    string,   // length byte and up to width - 1 characters, copied by the string copy rule
    block,    // bytes carried as one unit, never interpreted
    decimal,  // a double in the old layout, a Real6 in the new one: set from the value file
    dropped,  // a range not carried over: never read, always zero in the new layout
};

struct Field {
    FieldKind kind;
    std::uint16_t old_offset;
    std::uint16_t old_width;
    std::uint16_t new_offset;
    std::uint16_t new_width;
};

inline constexpr std::size_t kDoubleWidth = 8;
inline constexpr std::size_t kReal6Width = 6;

// The most characters a string field holds; its first byte is the length.
constexpr std::size_t string_capacity(const Field& field) noexcept { return field.old_width - 1u; }

namespace layout_rows {
constexpr Field byte(std::uint16_t at, std::uint16_t to) { return {FieldKind::byte, at, 1, to, 1}; }
constexpr Field word(std::uint16_t at, std::uint16_t to) { return {FieldKind::word, at, 2, to, 2}; }
constexpr Field string(std::uint16_t at, std::uint16_t to, std::uint16_t characters) {
    return {FieldKind::string, at, static_cast<std::uint16_t>(characters + 1), to,
            static_cast<std::uint16_t>(characters + 1)};
}
constexpr Field block(std::uint16_t at, std::uint16_t to, std::uint16_t width) {
    return {FieldKind::block, at, width, to, width};
}
constexpr Field decimal(std::uint16_t at, std::uint16_t to) {
    return {FieldKind::decimal, at, kDoubleWidth, to, kReal6Width};
}
constexpr Field dropped(std::uint16_t at, std::uint16_t to, std::uint16_t width) {
    return {FieldKind::dropped, at, width, to, width};
}
}  // namespace layout_rows

// Group record: 2565 bytes old, 2561 new. Its first 28 fields are the whole area record.
inline constexpr std::array<Field, 29> kGroupFields = [] {
    using namespace layout_rows;
    return std::array<Field, 29>{
        string(0, 0, 40),        //  1
        string(41, 41, 12),      //  2
        string(54, 54, 55),      //  3
        byte(110, 110),          //  4
        word(111, 111),          //  5
        byte(113, 113),          //  6
        byte(114, 114),          //  7
        byte(115, 115),          //  8
        string(116, 116, 60),    //  9
        word(177, 177),          // 10
        word(179, 179),          // 11
        byte(181, 181),          // 12
        byte(182, 182),          // 13
        word(183, 183),          // 14
        byte(185, 185),          // 15
        byte(186, 186),          // 16
        string(187, 187, 8),     // 17
        decimal(196, 196),       // 18: decimal value 1
        byte(204, 202),          // 19
        byte(205, 203),          // 20
        decimal(206, 204),       // 21: decimal value 2
        byte(214, 210),          // 22
        word(215, 211),          // 23
        word(217, 213),          // 24
        word(219, 215),          // 25
        word(221, 217),          // 26
        dropped(223, 219, 21),   // 27
        block(244, 240, 2295),   // 28
        string(2539, 2535, 25),  // 29: group records only
    };
}();

// Area record: 2539 bytes old, 2535 new; the group record without its last field.
inline constexpr std::span<const Field> kAreaFields{kGroupFields.data(), 28};

// Node record: 398 bytes old, 388 new.
inline constexpr std::array<Field, 32> kNodeFields = [] {
    using namespace layout_rows;
    return std::array<Field, 32>{
        block(0, 0, 8),          //  1
        string(8, 8, 35),        //  2
        string(44, 44, 20),      //  3
        block(65, 65, 32),       //  4
        byte(97, 97),            //  5
        byte(98, 98),            //  6
        dropped(99, 99, 3),      //  7
        byte(102, 102),          //  8
        byte(103, 103),          //  9
        byte(104, 104),          // 10
        byte(105, 105),          // 11
        byte(106, 106),          // 12
        byte(107, 107),          // 13
        byte(108, 108),          // 14
        byte(109, 109),          // 15
        byte(110, 110),          // 16
        string(111, 111, 20),    // 17
        byte(132, 132),          // 18
        byte(133, 133),          // 19
        block(134, 134, 8),      // 20
        byte(142, 142),          // 21
        block(143, 143, 32),     // 22
        decimal(175, 175),       // 23: decimal value 1
        decimal(183, 181),       // 24: decimal value 2
        decimal(191, 187),       // 25: decimal value 3
        byte(199, 193),          // 26
        byte(200, 194),          // 27
        decimal(201, 195),       // 28: decimal value 4
        word(209, 201),          // 29
        string(211, 203, 60),    // 30
        decimal(272, 264),       // 31: decimal value 5
        dropped(280, 270, 118),  // 32
    };
}();

// Record sizes follow from the last field.
constexpr std::size_t old_record_size(std::span<const Field> fields) noexcept {
    return fields.empty() ? 0 : fields.back().old_offset + fields.back().old_width;
}
constexpr std::size_t new_record_size(std::span<const Field> fields) noexcept {
    return fields.empty() ? 0 : fields.back().new_offset + fields.back().new_width;
}

// True when every field starts where the one before it ends, in both layouts, and only
// decimal values change width between them.
constexpr bool fields_are_packed(std::span<const Field> fields) noexcept {
    std::size_t old_end = 0;
    std::size_t new_end = 0;
    for (const Field& field : fields) {
        if (field.old_offset != old_end || field.new_offset != new_end) return false;
        const bool widths_fit = field.kind == FieldKind::decimal
                                    ? field.old_width == kDoubleWidth && field.new_width == kReal6Width
                                    : field.old_width == field.new_width && field.old_width > 0;
        if (!widths_fit) return false;
        if (field.kind == FieldKind::byte && field.old_width != 1) return false;
        if (field.kind == FieldKind::word && field.old_width != 2) return false;
        // A string's capacity must fit its length byte.
        if (field.kind == FieldKind::string && (field.old_width < 2 || field.old_width > 256)) return false;
        old_end += field.old_width;
        new_end += field.new_width;
    }
    return true;
}

constexpr std::size_t decimal_count(std::span<const Field> fields) noexcept {
    std::size_t count = 0;
    for (const Field& field : fields) count += field.kind == FieldKind::decimal ? 1 : 0;
    return count;
}

// Offsets of the decimal values in column order (record order); unused entries stay 0.
template <std::size_t Capacity>
constexpr std::array<std::size_t, Capacity> decimal_offsets(std::span<const Field> fields, bool new_layout) noexcept {
    std::array<std::size_t, Capacity> offsets{};
    std::size_t column = 0;
    for (const Field& field : fields) {
        if (field.kind != FieldKind::decimal) continue;
        if (column < Capacity) offsets[column] = new_layout ? field.new_offset : field.old_offset;
        ++column;
    }
    return offsets;
}

static_assert(fields_are_packed(kGroupFields));
static_assert(fields_are_packed(kAreaFields));
static_assert(fields_are_packed(kNodeFields));
static_assert(old_record_size(kGroupFields) == 2565 && new_record_size(kGroupFields) == 2561);
static_assert(old_record_size(kAreaFields) == 2539 && new_record_size(kAreaFields) == 2535);
static_assert(old_record_size(kNodeFields) == 398 && new_record_size(kNodeFields) == 388);
static_assert(decimal_count(kGroupFields) == 2 && decimal_count(kAreaFields) == 2);
static_assert(decimal_count(kNodeFields) == 5);

}  // namespace reconv
