// The record builder against the field tables typed out once more, here, as the test's
// own expectation, and against the edge cases of the string copy rule, the ranges not
// carried over, the blocks and the decimal values.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "records/record_builder.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/row_name.hpp"

namespace reconv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// s: string (width = 1 + characters), b: byte, w: word, k: block, d: decimal value,
// x: range not carried over.
struct Row {
    // One of the letters above; the reference switches on it, and b, w and k share its default
    // branch, as they are copied alike.
    char kind;
    // Byte positions from the start of the old and the new record. The two widths differ only for
    // 'd', 8 bytes against 6, so each decimal moves whatever follows it 2 bytes nearer the start.
    int old_offset, old_width, new_offset, new_width;
};

// In record order without gaps: each row starts where the one before it ends, on both sides. The
// last row gives the sizes, 2539 + 26 = 2565 old bytes and 2535 + 26 = 2561 new ones; two decimals
// make the difference of 4.
constexpr Row kGroupRows[] = {
    {'s', 0, 41, 0, 41},       {'s', 41, 13, 41, 13}, {'s', 54, 56, 54, 56},   {'b', 110, 1, 110, 1},
    {'w', 111, 2, 111, 2},     {'b', 113, 1, 113, 1}, {'b', 114, 1, 114, 1},   {'b', 115, 1, 115, 1},
    {'s', 116, 61, 116, 61},   {'w', 177, 2, 177, 2}, {'w', 179, 2, 179, 2},   {'b', 181, 1, 181, 1},
    {'b', 182, 1, 182, 1},     {'w', 183, 2, 183, 2}, {'b', 185, 1, 185, 1},   {'b', 186, 1, 186, 1},
    {'s', 187, 9, 187, 9},     {'d', 196, 8, 196, 6}, {'b', 204, 1, 202, 1},   {'b', 205, 1, 203, 1},
    {'d', 206, 8, 204, 6},     {'b', 214, 1, 210, 1}, {'w', 215, 2, 211, 2},   {'w', 217, 2, 213, 2},
    {'w', 219, 2, 215, 2},     {'w', 221, 2, 217, 2}, {'x', 223, 21, 219, 21}, {'k', 244, 2295, 240, 2295},
    {'s', 2539, 26, 2535, 26},
};
// The same table without its 29th row, the closing string: the area record ends with the block, at
// 2539 old and 2535 new bytes. A row added to or taken from the group table must be matched in
// this count.
constexpr std::span<const Row> kAreaRows{kGroupRows, 28};

// Five decimals, so the offsets drift apart by 2 after each: equal up to 175, then 183 against
// 181, and 280 against 270 at the last range. The record shrinks from 398 to 388 bytes.
constexpr Row kNodeRows[] = {
    {'k', 0, 8, 0, 8},       {'s', 8, 36, 8, 36},     {'s', 44, 21, 44, 21}, {'k', 65, 32, 65, 32},
    {'b', 97, 1, 97, 1},     {'b', 98, 1, 98, 1},     {'x', 99, 3, 99, 3},   {'b', 102, 1, 102, 1},
    {'b', 103, 1, 103, 1},   {'b', 104, 1, 104, 1},   {'b', 105, 1, 105, 1}, {'b', 106, 1, 106, 1},
    {'b', 107, 1, 107, 1},   {'b', 108, 1, 108, 1},   {'b', 109, 1, 109, 1}, {'b', 110, 1, 110, 1},
    {'s', 111, 21, 111, 21}, {'b', 132, 1, 132, 1},   {'b', 133, 1, 133, 1}, {'k', 134, 8, 134, 8},
    {'b', 142, 1, 142, 1},   {'k', 143, 32, 143, 32}, {'d', 175, 8, 175, 6}, {'d', 183, 8, 181, 6},
    {'d', 191, 8, 187, 6},   {'b', 199, 1, 193, 1},   {'b', 200, 1, 194, 1}, {'d', 201, 8, 195, 6},
    {'w', 209, 2, 201, 2},   {'s', 211, 61, 203, 61}, {'d', 272, 8, 264, 6}, {'x', 280, 118, 270, 118},
};

// Tells the kinds apart by address, so it needs the very objects that group_file() and area_file()
// return, not copies. Whatever is neither of them gets the node rows; a kind made up in a test
// must pass its own rows to the reference instead.
std::span<const Row> rows_of(const DataFileKind& kind) {
    if (&kind == &group_file()) return kGroupRows;
    if (&kind == &area_file()) return kAreaRows;
    return kNodeRows;
}

// The build rule, field by field, in the plainest form.
Bytes reference_build(std::span<const Row> rows, const Bytes& old_record, const std::vector<Real6>& values) {
    // The last row must be the one that ends the record, since the size of the result is taken
    // from it.
    const Row& last = rows.back();
    // The zero fill is part of the rule: string tails and 'x' ranges are not written below and
    // stay zero.
    Bytes out(static_cast<std::size_t>(last.new_offset + last.new_width), 0);
    // Counts the decimal rows passed so far: the nth 'd' row takes the nth value. There must be a
    // value for every such row, as the index is not checked.
    std::size_t column = 0;
    for (const Row& row : rows) {
        switch (row.kind) {
            case 's': {
                // The first byte of the field is the length, so a 9-byte string holds 8
                // characters.
                const int capacity = row.old_width - 1;
                // A length byte beyond the capacity is cut to it: 200 in a 9-byte field gives 8.
                // Without this the loop would run on into the next field.
                const int length = std::min<int>(old_record[row.old_offset], capacity);
                // The cut length is stored, not the old byte, so the new string never claims more
                // than its field holds.
                out[row.new_offset] = static_cast<std::uint8_t>(length);
                for (int i = 1; i <= length; ++i) out[row.new_offset + i] = old_record[row.old_offset + i];
                break;
            }
            case 'd':
                // The six bytes go in as they are given; the old record's eight are not looked at.
                for (int i = 0; i < 6; ++i) out[row.new_offset + i] = values[column][i];
                ++column;
                break;
            case 'x': break;
            default:
                // One width serves both sides, because bytes, words and blocks keep theirs.
                for (int i = 0; i < row.old_width; ++i) out[row.new_offset + i] = old_record[row.old_offset + i];
        }
    }
    return out;
}

// Builds into a buffer with guard bytes behind it, and checks the guard.
Bytes build(const DataFileKind& kind, const Bytes& old_record, const std::vector<Real6>& values) {
    // Fills the record's own space as well as the 16 bytes behind it. A byte the builder leaves
    // unwritten therefore shows up as 0xC3, not as a zero that would pass for a cleared tail or
    // range.
    constexpr std::uint8_t kGuard = 0xC3;
    Bytes out(kind.new_record_size + 16, kGuard);
    // The old record goes in as a bare pointer, so the caller must supply the kind's full old
    // size.
    build_new_record(kind, old_record.data(), values, out.data());
    for (std::size_t i = kind.new_record_size; i < out.size(); ++i) {
        EXPECT_EQ(out[i], kGuard) << kind.data_name << ": wrote past the new record at " << i;
    }
    // Drops the guard, so that the result compares by size and content with the reference.
    out.resize(kind.new_record_size);
    return out;
}

// Column c gets the bytes 0x81 + 16c onwards: 81 to 86 for the first, 91 to 96 for the second, C1
// to C6 for the fifth. No byte is zero or shared between columns, so a swapped, shifted or missing
// value is seen.
std::vector<Real6> distinct_values(const DataFileKind& kind) {
    std::vector<Real6> values(kind.columns);
    for (std::size_t c = 0; c < values.size(); ++c) {
        for (std::size_t i = 0; i < 6; ++i) values[c][i] = static_cast<std::uint8_t>(0x81 + 16 * c + i);
    }
    return values;
}

// Random bytes throughout; length bytes drawn so that 0, the capacity, one beyond and
// 255 come up often.
Bytes random_record(const DataFileKind& kind, std::mt19937_64& random) {
    Bytes record(kind.old_record_size);
    // Fills the length bytes too; the loop below then replaces most of them.
    for (std::uint8_t& byte : record) byte = static_cast<std::uint8_t>(random());
    for (const Row& row : rows_of(kind)) {
        if (row.kind != 's') continue;
        const int capacity = row.old_width - 1;
        // For a capacity of 8 these are 0, 1, 7, 8, 9 and 255: both sides of the cut and both ends
        // of the byte.
        const std::array<int, 6> lengths{0, 1, capacity - 1, capacity, capacity + 1, 255};
        // Eight outcomes for six lengths: on 6 and 7 the random byte stays, which leaves lengths
        // in between in play.
        const auto pick = random() % 8;
        if (pick < lengths.size()) record[row.old_offset] = static_cast<std::uint8_t>(lengths[pick]);
    }
    return record;
}

// A data-file kind by its place among them, which also seeds its random records.
struct KindRow {
    // Position in data_file_kinds(), which the fixture looks up.
    int index;
    const char* name;
};
constexpr KindRow kKindRows[] = {{0, "Group"}, {1, "Area"}, {2, "Node"}};

// GoogleTest finds this by the argument's type and prints the name; otherwise it would print the
// bytes of the struct, a pointer among them.
void PrintTo(const KindRow& row, std::ostream* out) { *out << row.name; }

class EveryKind : public ::testing::TestWithParam<KindRow> {
protected:
    // Hands out a reference to the element itself, which rows_of() needs, as it compares
    // addresses.
    const DataFileKind& kind() const { return data_file_kinds()[static_cast<std::size_t>(GetParam().index)]; }
};

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::ValuesIn(kKindRows), test::row_name<KindRow>);

TEST_P(EveryKind, MatchesTheFieldByFieldReferenceOnRandomAndSampleRecords) {
    // The seed is fixed for each kind, so the record number in a failure message leads to the same
    // record on the next run.
    std::mt19937_64 random(20240521 + GetParam().index);
    for (int n = 0; n < 3000; ++n) {
        const Bytes old_record = random_record(kind(), random);
        std::vector<Real6> values(kind().columns);
        for (Real6& value : values) {
            for (std::uint8_t& byte : value) byte = static_cast<std::uint8_t>(random());
        }
        // Stops at the first difference, since one pair of whole records is output enough.
        ASSERT_EQ(build(kind(), old_record, values), reference_build(rows_of(kind()), old_record, values))
            << "random record " << n;
    }
    for (std::uint32_t index = 0; index < 100; ++index) {
        const Bytes old_record = samples::sample_record(kind(), index);
        const auto values = distinct_values(kind());
        ASSERT_EQ(build(kind(), old_record, values), reference_build(rows_of(kind()), old_record, values))
            << "sample record " << index;
    }
}

TEST_P(EveryKind, NeverReadsTheOldDoubles) {
    const auto values = distinct_values(kind());
    Bytes old_record = samples::sample_record(kind(), 7);
    // Built before the old decimals are overwritten; each round below must give this same record.
    const Bytes expected = build(kind(), old_record, values);
    // As eight-byte doubles these fills are zero, a NaN and a huge finite number. Each round
    // overwrites the one before, so the record needs no reset.
    for (const std::uint8_t garbage : {0x00, 0xFF, 0x7F}) {
        for (const Field& field : kind().fields) {
            if (field.kind == FieldKind::decimal) {
                std::fill_n(old_record.begin() + field.old_offset, field.old_width, garbage);
            }
        }
        EXPECT_EQ(build(kind(), old_record, values), expected) << "doubles filled with " << int{garbage};
    }
}

TEST_P(EveryKind, StoresEachColumnAtItsNewOffsetAndAMissingColumnAsZero) {
    const auto values = distinct_values(kind());
    const Bytes old_record = samples::sample_record(kind(), 3);
    const Bytes built = build(kind(), old_record, values);
    for (std::size_t c = 0; c < kind().columns; ++c) {
        const auto at = built.begin() + static_cast<std::ptrdiff_t>(kind().new_decimal_offsets[c]);
        EXPECT_TRUE(std::equal(values[c].begin(), values[c].end(), at)) << "column " << c + 1;
    }
    // Fewer values than columns is allowed for the builder, but not for reference_build(), so this
    // part checks the offsets directly.
    const std::vector<Real6> first_only(values.begin(), values.begin() + 1);
    const Bytes short_built = build(kind(), old_record, first_only);
    for (std::size_t c = 1; c < kind().columns; ++c) {
        const auto at = short_built.begin() + static_cast<std::ptrdiff_t>(kind().new_decimal_offsets[c]);
        // build() hands over a buffer full of guard bytes, so a zero here was written by the
        // builder. In a group record the second column is the six bytes from 204.
        EXPECT_TRUE(std::all_of(at, at + 6, [](std::uint8_t b) { return b == 0; })) << "column " << c + 1;
    }
}

// A plan made from a table other than the three built-in ones: decimals first and
// last, strings side by side, ranges not carried over between them, fields that move.
TEST(RecordBuilder, APlanMadeFromAnotherTableBuildsWhatTheFieldRuleMakes) {
    // Three decimals take the record from 44 to 38 bytes. The strings hold 3, 2 and 1 characters,
    // and two 'x' ranges lie side by side.
    constexpr Row kRows[] = {
        {'d', 0, 8, 0, 6},   {'s', 8, 4, 6, 4},   {'s', 12, 3, 10, 3}, {'x', 15, 2, 13, 2},
        {'x', 17, 1, 15, 1}, {'w', 18, 2, 16, 2}, {'d', 20, 8, 18, 6}, {'k', 28, 5, 24, 5},
        {'b', 33, 1, 29, 1}, {'s', 34, 2, 30, 2}, {'d', 36, 8, 32, 6},
    };
    std::vector<Field> fields;
    for (const Row& row : kRows) {
        const FieldKind kind = row.kind == 's'   ? FieldKind::string
                               : row.kind == 'd' ? FieldKind::decimal
                               : row.kind == 'x' ? FieldKind::dropped
                               : row.kind == 'w' ? FieldKind::word
                               : row.kind == 'b' ? FieldKind::byte
                                                 : FieldKind::block;
        fields.push_back({kind, static_cast<std::uint16_t>(row.old_offset), static_cast<std::uint16_t>(row.old_width),
                          static_cast<std::uint16_t>(row.new_offset), static_cast<std::uint16_t>(row.new_width)});
    }
    // A mistake in the table above should end the test here rather than look like a fault of the
    // builder.
    ASSERT_TRUE(fields_are_packed(fields));
    // Filled by position, so the order must follow the members of DataFileKind.
    const DataFileKind other{"OTHER.VDX",
                             "OTHER.TXT",
                             "OTHER.TMP",
                             "OTHER.SUM",
                             old_record_size(fields),
                             new_record_size(fields),
                             decimal_count(fields),
                             decimal_offsets<kMaxColumns>(fields, false),
                             decimal_offsets<kMaxColumns>(fields, true),
                             fields,
                             make_copy_plan(fields)};
    // The plan is checked before any record is built from it.
    ASSERT_TRUE(other.plan.complete);
    ASSERT_TRUE(covers_record_once(other.plan, other.columns, other.new_record_size));
    std::mt19937_64 random(77);
    for (int n = 0; n < 500; ++n) {
        Bytes old_record(other.old_record_size);
        // With capacities of 3, 2 and 1, lengths up to 5 fall below, on and beyond each of them.
        for (std::uint8_t& byte : old_record) byte = static_cast<std::uint8_t>(random() % 6);  // lengths 0 to 5
        std::vector<Real6> values(other.columns);
        for (Real6& value : values) {
            for (std::uint8_t& byte : value) byte = static_cast<std::uint8_t>(random());
        }
        // Takes kRows directly, because rows_of() would answer with the node table for this kind.
        ASSERT_EQ(build(other, old_record, values), reference_build(kRows, old_record, values)) << "record " << n;
    }
}

// Edge cases on one fixture record each: what is changed in the old record, and which
// new bytes must then hold what.
struct EdgeCase {
    const char* name;
    const DataFileKind& (*kind)();
    // Alters a sample record before the build; check then receives that altered record along with
    // the new one.
    void (*change)(Bytes& old_record, const DataFileKind& kind);
    void (*check)(const Bytes& old_record, const Bytes& new_record, const DataFileKind& kind);
};

// The sample helpers take a field's index, while the cases name fields by old offset. Offsets in a
// change are old ones; those on the new record in a check are new ones.
std::size_t at(const DataFileKind& kind, std::size_t old_offset) { return samples::field_index_at(kind, old_offset); }

bool zero(const Bytes& bytes, std::size_t from, std::size_t count) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](std::uint8_t b) { return b == 0; });
}

// Compares count bytes from each start without a bounds check, so both ranges must lie inside
// their records.
bool same(const Bytes& a, std::size_t a_from, const Bytes& b, std::size_t b_from, std::size_t count) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(a_from),
                      a.begin() + static_cast<std::ptrdiff_t>(a_from + count),
                      b.begin() + static_cast<std::ptrdiff_t>(b_from));
}

const EdgeCase kEdgeCases[] = {
    {"group 8-character string, length 200, cut to 8", group_file,
     [](Bytes& r, const DataFileKind& k) {
         // The text comes first and the false length after it, as set_string() stores the text's
         // own length.
         samples::set_string(r, k, at(k, 187), "ABCDEFGH");
         samples::set_length_byte(r, k, at(k, 187), 200);
     },
     [](const Bytes&, const Bytes& n, const DataFileKind&) {
         // The characters fill 188 to 195; the first decimal starts at 196.
         EXPECT_EQ(n[187], 8);
         EXPECT_EQ(std::string(n.begin() + 188, n.begin() + 196), "ABCDEFGH");
     }},
    {"node 35-character string, length 50, cut to the first 35", node_file,
     [](Bytes& r, const DataFileKind& k) {
         // The text is exactly 35 characters. A length of 50 reaches 15 bytes into the string at
         // 44, which must not be drawn in.
         samples::fill_field(r, k, at(k, 8), 'x');
         samples::set_string(r, k, at(k, 8), "Giovanni Fernandez-Lopez MacKenzie!", "");
         samples::set_length_byte(r, k, at(k, 8), 50);
     },
     [](const Bytes& o, const Bytes& n, const DataFileKind&) {
         EXPECT_EQ(n[8], 35);
         EXPECT_TRUE(same(n, 9, o, 9, 35));
     }},
    {"group string with leftover behind its text gets zero tails", group_file,
     [](Bytes& r, const DataFileKind& k) {
         samples::set_string(r, k, at(k, 0), "Sysop Only", "nly Echomail International");
     },
     [](const Bytes& o, const Bytes& n, const DataFileKind&) {
         // Makes sure the leftover is really in the old record; without it the zero tail would
         // prove nothing.
         EXPECT_NE(o[11], 0);
         EXPECT_EQ(n[0], 10);
         EXPECT_EQ(std::string(n.begin() + 1, n.begin() + 11), "Sysop Only");
         // Capacity 40 less 10 characters leaves 30 bytes, 11 to 40.
         EXPECT_TRUE(zero(n, 11, 30));
     }},
    {"area string with length 0 comes out all zero", area_file,
     [](Bytes& r, const DataFileKind& k) { samples::set_string(r, k, at(k, 116), "", "D:\\MSGBASE\\ORVPROG"); },
     [](const Bytes&, const Bytes& n, const DataFileKind&) { EXPECT_TRUE(zero(n, 116, 61)); }},
    {"group string at its full capacity is kept whole", group_file,
     [](Bytes& r, const DataFileKind& k) { samples::set_string(r, k, at(k, 2539), "Moderator: Karin Jansen!!"); },
     [](const Bytes& o, const Bytes& n, const DataFileKind&) {
         // The text has 25 characters, the whole capacity, so length byte and text are compared as
         // one run of 26 with no tail.
         EXPECT_EQ(n[2535], 25);
         EXPECT_TRUE(same(n, 2535, o, 2539, 26));
     }},
    {"node 60-character string moves from 211 to 203", node_file,
     [](Bytes& r, const DataFileKind& k) {
         samples::set_string(r, k, at(k, 211), "Quayside Lamps, Rotterdam", "junk");
     },
     [](const Bytes& o, const Bytes& n, const DataFileKind&) {
         // Four decimals lie before this field, hence 211 - 8 = 203. The text takes 204 to 228,
         // and the tail the other 35 bytes, up to the decimal at 264.
         EXPECT_EQ(n[203], 25);
         EXPECT_TRUE(same(n, 204, o, 212, 25));
         EXPECT_TRUE(zero(n, 229, 35));
     }},
    {"group range not carried over comes out zero", group_file,
     [](Bytes& r, const DataFileKind& k) { samples::fill_field(r, k, at(k, 223), 0xEE); },
     [](const Bytes&, const Bytes& n, const DataFileKind&) { EXPECT_TRUE(zero(n, 219, 21)); }},
    {"area range not carried over comes out zero", area_file,
     [](Bytes& r, const DataFileKind& k) { samples::fill_field(r, k, at(k, 223), 0x01); },
     [](const Bytes&, const Bytes& n, const DataFileKind&) { EXPECT_TRUE(zero(n, 219, 21)); }},
    {"node ranges not carried over come out zero", node_file,
     [](Bytes& r, const DataFileKind& k) {
         // Nonzero filling, so that zeros in the new record cannot have been copied.
         samples::fill_field(r, k, at(k, 99), 0xFF);
         samples::fill_field(r, k, at(k, 280), 0xFF);
     },
     [](const Bytes&, const Bytes& n, const DataFileKind&) {
         EXPECT_TRUE(zero(n, 99, 3));
         EXPECT_TRUE(zero(n, 270, 118));
     }},
    {"area block carried whatever it holds", area_file,
     [](Bytes& r, const DataFileKind& k) {
         // Only the first and last bytes of the block, 244 and 244 + 2295 - 1 = 2538, are nonzero,
         // so a copy that is shifted or a byte short shows. The leading 0xFF must not be taken for
         // a length.
         samples::fill_field(r, k, at(k, 244), 0x00);
         r[244] = 0xFF;
         r[2538] = 0x80;
     },
     [](const Bytes& o, const Bytes& n, const DataFileKind&) { EXPECT_TRUE(same(n, 240, o, 244, 2295)); }},
    {"node blocks carried whatever they hold", node_file,
     [](Bytes& r, const DataFileKind& k) {
         samples::fill_field(r, k, at(k, 65), 0xFF);
         samples::fill_field(r, k, at(k, 134), 0x00);
     },
     [](const Bytes& o, const Bytes& n, const DataFileKind&) {
         // These four blocks lie before the first decimal, at 175, so their old and new offsets
         // are equal.
         for (const std::size_t offset : {0, 65, 134, 143}) {
             const std::size_t width = offset == 0 || offset == 134 ? 8 : 32;
             EXPECT_TRUE(same(n, offset, o, offset, width)) << "block at " << offset;
         }
     }},
    {"group bytes and words behind the decimals move by 2 and 4", group_file,
     [](Bytes& r, const DataFileKind& k) {
         // One decimal lies before 204 and 205, two before 221: hence the moves to 202, 203 and
         // 217.
         samples::set_number(r, k, at(k, 204), 0xA1);
         samples::set_number(r, k, at(k, 205), 0xB2);
         samples::set_number(r, k, at(k, 221), 0xD4C3);
     },
     [](const Bytes&, const Bytes& n, const DataFileKind&) {
         EXPECT_EQ(n[202], 0xA1);
         EXPECT_EQ(n[203], 0xB2);
         // A word is copied byte by byte, low byte first, so 0xD4C3 reads C3, D4.
         EXPECT_EQ(n[217], 0xC3);
         EXPECT_EQ(n[218], 0xD4);
     }},
};

TEST(RecordBuilder, EdgeCases) {
    for (const EdgeCase& edge : kEdgeCases) {
        SCOPED_TRACE(edge.name);
        const DataFileKind& kind = edge.kind();
        // A fresh record for each case, so no change carries over to the next.
        Bytes old_record = samples::sample_record(kind, 1);
        edge.change(old_record, kind);
        const auto values = distinct_values(kind);
        const Bytes new_record = build(kind, old_record, values);
        edge.check(old_record, new_record, kind);
        // The case's own check looks at a few bytes; this covers the rest of the record, such as
        // the neighbours of a cut string.
        EXPECT_EQ(new_record, reference_build(rows_of(kind), old_record, values));
    }
}

}  // namespace
}  // namespace reconv
