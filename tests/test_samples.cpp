// The sample data: field helpers that put bytes where they claim, records that hold what
// the fixtures rely on, and a generator whose output is the same on every run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Comparing bit patterns tells apart what == would merge: 0.0 and -0.0 are equal as numbers but
// differ in the sign bit, and the sample data must keep both.
std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(RecordFields, DecimalsAreLittleEndianAtTheirOldOffsetsAndTouchNothingElse) {
    Bytes record = samples::sample_record(group_file(), 0);
    const Bytes before = record;
    samples::set_decimal(record, group_file(), 1, 1.0);
    // 1.0 has the bit pattern 0x3FF0000000000000. With the lowest byte first, six zero bytes come
    // before F0 and 3F, so a big-endian write would fail here.
    const Bytes one{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
    EXPECT_TRUE(std::equal(one.begin(), one.end(), record.begin() + 206));
    // Decimal column 1 of a group record fills bytes 206 to 213. Every byte outside that range is
    // compared with the copy taken before the write, so a store at a wrong offset or of a wrong
    // width shows up with its position.
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i < 206 || i >= 214) {
            ASSERT_EQ(record[i], before[i]) << "byte " << i;
        }
    }

    Bytes node = samples::sample_record(node_file(), 0);
    std::vector<double> values(samples::sample_decimal_values().begin(), samples::sample_decimal_values().end());
    // The smallest subnormal has only its lowest bit set, and the most negative finite double has
    // nearly all of them set. A round trip through text or a narrower type would lose one or the
    // other.
    values.push_back(std::numeric_limits<double>::denorm_min());
    values.push_back(-std::numeric_limits<double>::max());
    for (const double value : values) {
        samples::set_decimal(node, node_file(), 4, value);
        EXPECT_EQ(bits_of(samples::get_decimal(node, node_file(), 4)), bits_of(value)) << value;
    }
    // A node record has decimal columns 0 to 4, so 5 is the first index past the end.
    EXPECT_THROW(samples::set_decimal(node, node_file(), 5, 1.0), std::invalid_argument);
    EXPECT_THROW(samples::get_decimal(node, group_file(), 0), std::invalid_argument);  // wrong record size
}

TEST(RecordFields, StringsNumbersAndMisuse) {
    const DataFileKind& kind = node_file();
    // The filler is neither zero nor a character of the test strings, so zero padding inside the
    // field and untouched bytes after it can both be recognised.
    Bytes record(kind.old_record_size, 0xEE);
    const std::size_t name = samples::field_index_at(kind, 8);
    // The field at offset 8 is 36 bytes: one length byte and room for 35 characters. "Anna Novak"
    // gives length 10, the leftover "k Rossi" adds 7 bytes directly behind it, so text ends at
    // byte 17 and bytes 18 to 35 must be zero. The field ends at record offset 43, which is why
    // offset 44 is watched.
    samples::set_string(record, kind, name, "Anna Novak", "k Rossi");
    const auto bytes = samples::field_bytes(std::span<const std::uint8_t>(record), kind, name);
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 18), "Anna Novakk Rossi");
    EXPECT_TRUE(std::all_of(bytes.begin() + 18, bytes.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(record[44], 0xEE) << "the next field is not touched";

    // The length byte and "Jan" take 4 of the 36 bytes, so 32 of the 100 leftover characters fit.
    // An over-long leftover is cut, whereas an over-long string is refused below.
    samples::set_string(record, kind, name, "Jan", std::string(100, 'z'));  // leftover cut at the field's end
    EXPECT_EQ(record[44], 0xEE);

    samples::set_number(record, kind, samples::field_index_at(kind, 209), 0x1234);
    EXPECT_EQ(record[209], 0x34);
    EXPECT_EQ(record[210], 0x12);

    // Each call breaks one precondition by a small margin: 36 characters where 35 fit, a string or
    // length byte for a field that is no string, 256 where a byte ends at 255, an offset inside a
    // field instead of at its start, and an index one past the last field.
    EXPECT_THROW(samples::set_string(record, kind, name, std::string(36, 'a')), std::invalid_argument);
    EXPECT_THROW(samples::set_string(record, kind, 0, "block"), std::invalid_argument);
    EXPECT_THROW(samples::set_length_byte(record, kind, samples::field_index_at(kind, 97), 1), std::invalid_argument);
    EXPECT_THROW(samples::set_number(record, kind, samples::field_index_at(kind, 97), 256), std::invalid_argument);
    EXPECT_THROW(samples::field_index_at(kind, 9), std::invalid_argument);
    EXPECT_THROW(samples::fill_field(record, kind, kind.fields.size(), 0), std::invalid_argument);
}

// What fixtures take for granted in every file of a default installation.
TEST(SampleRecords, HoldLeftoversDroppedBytesAndTheRoundingCases) {
    // In the order of data_file_kinds(): groups, areas, nodes. The values must agree with what
    // make_sample writes when it is given no counts, which WritesTheSameInstallationOnEveryRun
    // checks.
    const std::size_t default_counts[] = {12, 40, 60};
    for (std::size_t k = 0; k < 3; ++k) {
        const DataFileKind& kind = data_file_kinds()[k];
        SCOPED_TRACE(kind.data_name);
        // Collected afresh for each kind, so every data file must hold all the wanted values by
        // itself and cannot borrow one from another file.
        std::vector<std::uint64_t> seen;
        bool leftover_seen = false;
        bool empty_seen = false;
        for (std::uint32_t index = 0; index < default_counts[k]; ++index) {
            const Bytes record = samples::sample_record(kind, index);
            for (std::size_t f = 0; f < kind.fields.size(); ++f) {
                const Field& field = kind.fields[f];
                const auto bytes = samples::field_bytes(std::span<const std::uint8_t>(record), kind, f);
                if (field.kind == FieldKind::string) {
                    // This has to stop the test on failure, because the next statement uses the
                    // length byte as an offset into the field and a larger value would start the
                    // search beyond its end.
                    ASSERT_LE(bytes[0], string_capacity(field)) << "field " << f << " of record " << index;
                    leftover_seen |=
                        std::any_of(bytes.begin() + 1 + bytes[0], bytes.end(), [](std::uint8_t b) { return b != 0; });
                    empty_seen |= bytes[0] == 0;
                }
                if (field.kind == FieldKind::dropped) {
                    // With no zero byte in these ranges, dropped bytes can be told from bytes that
                    // were merely cleared.
                    ASSERT_TRUE(std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
                        << "a zero byte in the range not carried over, record " << index;
                }
            }
            for (std::size_t c = 0; c < kind.columns; ++c)
                seen.push_back(bits_of(samples::get_decimal(record, kind, c)));
        }
        EXPECT_TRUE(leftover_seen);
        EXPECT_TRUE(empty_seen);
        // 0.125 is exact in binary and lies halfway between 0.12 and 0.13, while the double
        // nearest to 2.675 lies just below the halfway point, so the two exercise different
        // rounding paths. Both zeros are wanted separately, which works because the search
        // compares bits.
        for (const double wanted : {0.125, 2.675, 999.995, 0.0, -0.0, -12.5, -0.005}) {
            EXPECT_NE(std::find(seen.begin(), seen.end(), bits_of(wanted)), seen.end()) << wanted;
        }
    }
}

TEST(SampleRecords, DeterministicInIndexAndSeed) {
    for (const DataFileKind& kind : data_file_kinds()) {
        SCOPED_TRACE(kind.data_name);
        const Bytes file = samples::sample_file(kind, 5, 3);
        ASSERT_EQ(file.size(), 5 * kind.old_record_size);
        // A file is its records laid end to end, record i starting at i times the record size. A
        // record therefore depends on its kind, index and seed, not on how many others are
        // generated with it.
        for (std::uint32_t i = 0; i < 5; ++i) {
            const Bytes record = samples::sample_record(kind, i, 3);
            EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + i * kind.old_record_size));
        }
        EXPECT_EQ(samples::sample_record(kind, 4), samples::sample_record(kind, 4));
        EXPECT_NE(samples::sample_record(kind, 4), samples::sample_record(kind, 5));
        EXPECT_NE(samples::sample_record(kind, 4, 0), samples::sample_record(kind, 4, 1));
        EXPECT_TRUE(samples::sample_file(kind, 0).empty());
    }
}

TEST(MakeSample, WritesTheSameInstallationOnEveryRun) {
    test::TempDir first;
    test::TempDir second;
    ASSERT_EQ(test::run_process(MAKE_SAMPLE_PATH, {first.path()}).exit_status, 0);
    // The second target does not exist yet, so the program has to create it. Using another path
    // also shows that the directory's name does not find its way into the data.
    ASSERT_EQ(test::run_process(MAKE_SAMPLE_PATH, {second.path() + "/inner"}).exit_status, 0);
    const std::size_t default_counts[] = {12, 40, 60};
    for (std::size_t k = 0; k < 3; ++k) {
        const DataFileKind& kind = data_file_kinds()[k];
        const Bytes bytes = test::read_bytes(first.file(kind.data_name));
        EXPECT_EQ(bytes, samples::sample_file(kind, default_counts[k])) << kind.data_name;
        EXPECT_EQ(bytes, test::read_bytes(second.path() + "/inner/" + std::string(kind.data_name))) << kind.data_name;
    }

    test::TempDir counted;
    // The counts follow the directory in the order groups, areas, nodes. A count of zero must
    // still produce the file, so its existence is checked apart from its emptiness.
    ASSERT_EQ(test::run_process(MAKE_SAMPLE_PATH, {counted.path(), "3", "0", "7"}).exit_status, 0);
    EXPECT_EQ(test::read_bytes(counted.file("GRPFILE.VDX")), samples::sample_file(group_file(), 3));
    EXPECT_TRUE(test::file_exists(counted.file("FAREAS.VDX")));
    EXPECT_TRUE(test::read_bytes(counted.file("FAREAS.VDX")).empty());
    EXPECT_EQ(test::read_bytes(counted.file("NODEFILE.VDX")), samples::sample_file(node_file(), 7));
}

// Directory iteration has no defined order, so the names are sorted to make the result comparable
// with a fixed list.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A directory that already holds a data file under any spelling may be an installation:
// nothing is written there, not even the files it lacks, and a link planted under the
// name is not followed. Other files are no reason to refuse.
TEST(MakeSample, RefusesADirectoryThatHoldsADataFile) {
    struct Case {
        const char* what;
        const char* name;
        bool as_link;
    };
    const Case cases[] = {
        {"the group file", "GRPFILE.VDX", false},
        {"the area file in lower case", "fareas.vdx", false},
        {"the node file in mixed case", "NodeFile.Vdx", false},
        {"a link to nowhere under a data file's name", "grpfile.VDX", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string planted = dir.file(c.name);
        // The link's target does not exist, so a check that follows links would take the name for
        // free. Writing through it would create "target", which the listing below would reveal.
        if (c.as_link) std::filesystem::create_symlink(dir.file("target"), planted);
        else test::write_text(planted, "the installation's own data");
        const auto run = test::run_process(MAKE_SAMPLE_PATH, {dir.path(), "1", "1", "1"});
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        // The message repeats the name as it is spelled in the directory, for instance
        // "fareas.vdx", not the program's own spelling of it.
        EXPECT_EQ(run.err, "make_sample: " + dir.path() + " already holds " + c.name +
                               "; nothing written, a sample goes into a directory without data files\n");
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{c.name});
        if (!c.as_link) {
            EXPECT_EQ(test::read_text(planted), "the installation's own data");
        }
    }

    test::TempDir others;
    // Near misses that must not count as data files: a known name with another extension, another
    // name with the known extension, and a full data file name with something behind it.
    for (const char* name : {"GRPFILE.TXT", "NODEFILE.TMP", "OTHER.VDX", "GRPFILE.VDX.BAK"})
        test::write_text(others.file(name), "kept");
    ASSERT_EQ(test::run_process(MAKE_SAMPLE_PATH, {others.path(), "1", "1", "1"}).exit_status, 0);
    EXPECT_EQ(test::read_bytes(others.file("GRPFILE.VDX")), samples::sample_file(group_file(), 1));
    EXPECT_EQ(test::read_text(others.file("GRPFILE.TXT")), "kept");
}

TEST(MakeSample, RefusesMalformedArguments) {
    test::TempDir dir;
    // In turn: no directory, one count short of three, a count that is not a number, and a
    // negative count. The valid first count in the later rows must not lead to a group file being
    // written before the rest is checked.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {dir.path(), "1", "2"}, {dir.path(), "1", "x", "3"}, {dir.path(), "-1", "2", "3"}}) {
        EXPECT_EQ(test::run_process(MAKE_SAMPLE_PATH, arguments).exit_status, 2) << arguments.size() << " arguments";
    }
    EXPECT_FALSE(test::file_exists(dir.file("GRPFILE.VDX")));
}

}  // namespace
}  // namespace reconv
