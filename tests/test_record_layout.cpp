// The per-file parameter rows derived from the layout tables, the layout check that
// guards those tables at compile time, and how the old layout's doubles are loaded.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "records/double_le.hpp"
#include "records/record_layout.hpp"

namespace reconv {
namespace {

struct ExpectedRow {
    std::string_view data_name, value_name, temp_name;
    std::size_t old_size, new_size, field_count;
    // These list only the columns in use, so their length is also the expected column count.
    std::vector<std::size_t> old_offsets, new_offsets;
};

TEST(DataFileKinds, RowsInHandlingOrderWithDerivedSizesAndDecimalOffsets) {
    // The numbers can be checked against each other: each decimal saves 2 bytes, so two turn 2565
    // into 2561 and five turn 398 into 388. A decimal's own new offset is lower by 2 for each one
    // before it, as with the node's fifth: 272 - 8 = 264.
    const std::array<ExpectedRow, 3> expected{{
        {"GRPFILE.VDX", "GRPFILE.TXT", "GRPFILE.TMP", 2565, 2561, 29, {196, 206}, {196, 204}},
        {"FAREAS.VDX", "FAREAS.TXT", "FAREAS.TMP", 2539, 2535, 28, {196, 206}, {196, 204}},
        {"NODEFILE.VDX",
         "NODEFILE.TXT",
         "NODEFILE.TMP",
         398,
         388,
         32,
         {175, 183, 191, 201, 272},
         {175, 181, 187, 195, 264}},
    }};
    const auto kinds = data_file_kinds();
    ASSERT_EQ(kinds.size(), expected.size());
    // Compares addresses, not contents: the list must refer to the same objects the three
    // functions return, because code that identifies a kind by its address depends on it.
    EXPECT_EQ(&kinds[0], &group_file());
    EXPECT_EQ(&kinds[1], &area_file());
    EXPECT_EQ(&kinds[2], &node_file());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DataFileKind& kind = kinds[i];
        const ExpectedRow& row = expected[i];
        SCOPED_TRACE(row.data_name);
        EXPECT_EQ(kind.data_name, row.data_name);
        EXPECT_EQ(kind.value_name, row.value_name);
        EXPECT_EQ(kind.temp_name, row.temp_name);
        EXPECT_EQ(kind.old_record_size, row.old_size);
        EXPECT_EQ(kind.new_record_size, row.new_size);
        EXPECT_EQ(kind.fields.size(), row.field_count);
        // Fatal, because the loop below uses the column count to index the expected vectors.
        ASSERT_EQ(kind.columns, row.old_offsets.size());
        // Runs over the full array and not just the columns in use, so the unused slots are
        // checked to be zero.
        for (std::size_t c = 0; c < kMaxColumns; ++c) {
            EXPECT_EQ(kind.old_decimal_offsets[c], c < kind.columns ? row.old_offsets[c] : 0) << "column " << c;
            EXPECT_EQ(kind.new_decimal_offsets[c], c < kind.columns ? row.new_offsets[c] : 0) << "column " << c;
        }
    }
}

TEST(RecordLayout, AreaRecordIsTheGroupRecordWithoutItsLastField) {
    const auto group = group_file().fields;
    const auto area = area_file().fields;
    // Also keeps group[i] within range in the loop, which is why it is fatal.
    ASSERT_EQ(area.size() + 1, group.size());
    for (std::size_t i = 0; i < area.size(); ++i) {
        EXPECT_EQ(area[i].kind, group[i].kind);
        EXPECT_EQ(area[i].old_offset, group[i].old_offset);
        EXPECT_EQ(area[i].new_offset, group[i].new_offset);
        EXPECT_EQ(area[i].old_width, group[i].old_width);
    }
    EXPECT_EQ(area.back().kind, FieldKind::block);
    EXPECT_EQ(area.back().old_width, 2295);
    EXPECT_EQ(group.back().kind, FieldKind::string);
    // The string is 26 bytes wide; one is the length byte, which leaves 25 characters.
    EXPECT_EQ(string_capacity(group.back()), 25u);
}

// The compile-time guard over the tables must reject each kind of slip in a table.
TEST(RecordLayout, PackingCheckRejectsGapsOverlapsAndWrongWidths) {
    using F = Field;
    using K = FieldKind;
    struct Case {
        const char* name;
        std::vector<Field> fields;
        bool packed;
    };
    // Each rejected table has a slip of one sort. In the accepted one the fields meet in both
    // layouts: the decimal at 5 ends at 13 in the old and at 11 in the new, where the word starts.
    // A string may be at most 256 bytes wide, since its length byte counts to 255; 257 is the
    // first width to be refused.
    const std::vector<Case> cases{
        {"packed", {F{K::string, 0, 5, 0, 5}, F{K::decimal, 5, 8, 5, 6}, F{K::word, 13, 2, 11, 2}}, true},
        {"gap in the old layout", {F{K::byte, 0, 1, 0, 1}, F{K::byte, 2, 1, 1, 1}}, false},
        {"overlap in the new layout", {F{K::decimal, 0, 8, 0, 6}, F{K::byte, 8, 1, 5, 1}}, false},
        {"new offset not shifted behind a decimal", {F{K::decimal, 0, 8, 0, 6}, F{K::byte, 8, 1, 8, 1}}, false},
        {"first field not at 0", {F{K::block, 1, 4, 1, 4}}, false},
        {"decimal of the wrong widths", {F{K::decimal, 0, 8, 0, 8}}, false},
        {"block that changes width", {F{K::block, 0, 4, 0, 3}}, false},
        {"word of one byte", {F{K::word, 0, 1, 0, 1}}, false},
        {"string without room for a character", {F{K::string, 0, 1, 0, 1}}, false},
        {"string beyond what a length byte counts", {F{K::string, 0, 257, 0, 257}}, false},
    };
    // Non-fatal and labelled with the case name, so one run reports every table that is judged
    // wrongly.
    for (const Case& c : cases) {
        EXPECT_EQ(fields_are_packed(c.fields), c.packed) << c.name;
    }
}

TEST(RecordLayout, OldDecimalsLoadLeastSignificantByteFirst) {
    struct Stored {
        std::array<std::uint8_t, 8> bytes;
        double value;
    };
    // The sign and exponent sit in the last bytes, so 1.0, which is 0x3FF0000000000000, ends in F0
    // 3F. The third entry has no zero byte and no two equal neighbours, so a misplaced byte
    // anywhere changes the result.
    const Stored stored[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, 1.0},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x40}, 12.5},
        {{0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x84, 0xBF}, -0.01},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, -0.0},
    };
    for (const Stored& entry : stored) {
        const double loaded = load_double_le(entry.bytes.data());
        // Compares bit patterns because -0.0 == 0.0 holds for doubles; a lost sign on the last
        // entry would otherwise go unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(loaded), std::bit_cast<std::uint64_t>(entry.value)) << entry.value;
    }
}

}  // namespace
}  // namespace reconv
