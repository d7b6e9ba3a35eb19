// reconv2 as a process over value files that do not fit their data files: a line short,
// a line too many, other line ends, a byte-order mark, a scan cut short in the middle of
// a line, a line too long, end-of-file marks, a value too few or too many on a line,
// pieces of a line that are not numbers. Such a file is never used: its data file stays
// as it was, its temporary file goes, one line says why and what mends it, and the next
// file is converted. Only a value too large for a 6-byte real, in a line before the
// misfit, still ends the program. And the scanner's own value files, for doubles of every
// kind, always fit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numbers/real6.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using test::ProcessResult;
namespace fs = std::filesystem;

const std::string& kBanner = test::kConverterBanner;

constexpr std::size_t kOtherRecords = 2;  // in the two data files whose value files fit

// Value-file lines for records `from` to `to` - 1 of data file `file`: record r holds,
// in column c, (r + 1) * 10 + c + 0.25, every second one negative.
std::string lines(std::size_t file, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t r = from; r < to; ++r) {
        for (std::size_t c = 0; c < data_file_kinds()[file].columns; ++c) {
            if (c > 0) text += ',';
            text += (c % 2 ? "-" : "") + std::to_string((r + 1) * 10 + c) + ".25";
        }
        text += "\r\n";
    }
    return text;
}
// The value file of `records` records of data file `file`, line `line` (from 1) being `text`.
std::string with_line(std::size_t file, std::size_t records, std::size_t line, const std::string& text) {
    return lines(file, 0, line - 1) + text + "\r\n" + lines(file, line, records);
}
std::string without_line_end(std::string text) { return text.substr(0, text.size() - 2); }
std::string with_lf_alone(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != '\r') out += c;
    return out;
}

// A value the converted file must hold: record and column from 1.
struct Held {
    std::size_t record;
    std::size_t column;
    double value;
};

struct Fit {
    const char* name;
    std::size_t file;     // the data file whose value file is looked at
    std::size_t records;  // its records
    std::string values;   // its value file
    std::string line;     // its console line; "" when it is converted
    int exit_status = 0;
    std::size_t temp_records = 0;  // with a fatal error: the records its temporary file holds
    std::vector<Held> held = {};   // when converted: values of the edited lines
};
void PrintTo(const Fit& row, std::ostream* os) { *os << row.name; }

const std::string kTooLarge = "1" + std::string(39, '0');

// What follows each misfit: the hand edit that mends it, where one can, then the scanner,
// which writes the whole file anew and keeps an edited one beside it. The line begins
// with the value file's name.
std::string run_the_scanner(const std::string& line) {
    return "run RECONV1 to write the whole file anew (an edited one is kept as " + line.substr(0, line.find(' ')) +
           ".edited)";
}
std::string or_rescan(const std::string& line, const std::string& edit) {
    return line + "; " + edit + ", or " + run_the_scanner(line);
}
std::string correct(const std::string& line) { return or_rescan(line, "correct the line"); }
std::string rescan(const std::string& line) { return line + "; " + run_the_scanner(line); }

const Fit kFits[] = {
    // The file, or an end-of-file mark at the start of a line, ends before a record's line.
    {"the file ends before the last records", 2, 7, lines(2, 0, 3),
     rescan("NODEFILE.TXT ends after 3 lines for 7 records")},
    {"an empty value file", 1, 2, "", rescan("FAREAS.TXT ends after 0 lines for 2 records")},
    {"one line for two records", 0, 2, lines(0, 0, 1), rescan("GRPFILE.TXT ends after 1 line for 2 records")},
    {"no line for one record", 0, 1, "", rescan("GRPFILE.TXT ends after 0 lines for 1 record")},
    {"an end-of-file mark at the start of a line", 2, 7, lines(2, 0, 2) + "\x1A" + lines(2, 2, 7),
     rescan("NODEFILE.TXT ends after 2 lines for 7 records")},
    // A line not ended by CR LF.
    {"lines ended by LF alone", 1, 5, with_lf_alone(lines(1, 0, 5)),
     or_rescan("FAREAS.TXT ends its lines in LF alone from line 1 on", "save it with CR LF line ends")},
    {"one line ended by LF alone", 2, 7, lines(2, 0, 2) + without_line_end(lines(2, 2, 3)) + "\n" + lines(2, 3, 7),
     correct("NODEFILE.TXT line 3 does not end in CR LF")},
    {"lines ended by LF alone behind lines ended by CR LF", 1, 5, lines(1, 0, 2) + with_lf_alone(lines(1, 2, 5)),
     or_rescan("FAREAS.TXT ends its lines in LF alone from line 3 on", "save it with CR LF line ends")},
    // The file ends in the middle of a line, as a scan cut short leaves it.
    {"a scan cut short in the middle of a line", 2, 7, lines(2, 0, 4) + "50.25,-51",
     rescan("NODEFILE.TXT ends in the middle of line 5, as a scan cut short leaves it")},
    {"a last line without CR LF", 2, 7, without_line_end(lines(2, 0, 7)),
     rescan("NODEFILE.TXT ends in the middle of line 7, as a scan cut short leaves it")},
    {"a CR without LF", 0, 3, lines(0, 0, 1) + without_line_end(lines(0, 1, 2)) + "\r" + lines(0, 2, 3),
     correct("GRPFILE.TXT line 2 does not end in CR LF")},
    {"an end-of-file mark inside a line", 1, 5, lines(1, 0, 3) + "41.25\x1A" + lines(1, 4, 5),
     correct("FAREAS.TXT line 4 does not end in CR LF")},
    // A line longer than 255 characters, its CR LF not counted.
    {"a line of 300 characters", 2, 7, lines(2, 0, 3) + std::string(296, '0') + "1.00\r\n" + lines(2, 4, 7),
     correct("NODEFILE.TXT line 4 is longer than 255 characters")},
    {"a line of 256 characters", 0, 2, std::string(247, '0') + "1.00,2.00\r\n" + lines(0, 1, 2),
     correct("GRPFILE.TXT line 1 is longer than 255 characters")},
    // Behind the last record's line, anything but end-of-file marks.
    {"a line more than records", 0, 3, lines(0, 0, 4),
     or_rescan("GRPFILE.TXT holds more lines than the 3 records", "remove the lines behind line 3")},
    {"an empty line behind the last record", 1, 5, lines(1, 0, 5) + "\r\n",
     or_rescan("FAREAS.TXT holds more lines than the 5 records", "remove the lines behind line 5")},
    {"text behind end-of-file marks", 2, 7, lines(2, 0, 7) + "\x1A\x1Ax",
     or_rescan("NODEFILE.TXT holds more lines than the 7 records", "remove the lines behind line 7")},
    // A data file of no records takes an empty value file, as the scanner writes it.
    {"a value file for an empty data file", 1, 0, "\r\n",
     or_rescan("FAREAS.TXT is 2 bytes, more than the lines of 0 records can be (0 bytes)", "empty it")},
    {"an empty data file and an end-of-file mark", 0, 0, "\x1A",
     or_rescan("GRPFILE.TXT is 1 byte, more than the lines of 0 records can be (0 bytes)", "empty it")},
    // What still fits.
    {"a line of 255 characters", 0, 2, std::string(246, '0') + "1.00,2.00\r\n" + lines(0, 1, 2), ""},
    {"end-of-file marks behind the last record", 2, 7, lines(2, 0, 7) + "\x1A\x1A\x1A", ""},
    // The values are encoded as the lines are read: a value too large comes first.
    {"a value too large before the misfit ends the program with 205", 2, 7,
     lines(2, 0, 1) + "1.00," + kTooLarge + ",3.00,4.00,5.00\r\n" + "1.00\n" + lines(2, 3, 7),
     "NODEFILE.TXT line 2 value 2 is too large for a 6-byte real, NODEFILE.VDX left as it was; NODEFILE.TMP, "
     "incomplete, is removed by the next run",
     205, 1},

    // Pieces of a line, as an editor leaves them: a piece the number parser does not read
    // whole is not a number, unless it is the scanner's own text for a double that is not
    // finite. Values are counted from 1 in column order.
    {"a letter O typed for a zero", 0, 5, with_line(0, 5, 3, "0.13,1OOO.00"),
     correct("GRPFILE.TXT line 3 value 2 is not a number")},
    {"a comma as decimal point", 0, 5, with_line(0, 5, 3, "0,13,2.67"),
     correct("GRPFILE.TXT line 3 holds 3 values where 2 belong")},
    {"a blank behind a number", 1, 5, with_line(1, 5, 2, "20.25 ,-21.25"),
     correct("FAREAS.TXT line 2 value 1 is not a number")},
    {"blanks before numbers are read",
     1,
     5,
     with_line(1, 5, 2, " 2.50,   -7.75"),
     "",
     0,
     0,
     {{2, 1, 2.5}, {2, 2, -7.75}}},
    {"a byte-order mark at the start", 0, 5, "\xEF\xBB\xBF" + lines(0, 0, 5),
     or_rescan("GRPFILE.TXT begins with a byte-order mark", "save it without the mark")},
    {"UTF-16's byte-order mark", 1, 5, "\xFF\xFE" + lines(1, 0, 5),
     or_rescan("FAREAS.TXT begins with a byte-order mark", "save it without the mark")},
    {"a byte-order mark wins over lines ended by LF alone", 2, 7, "\xEF\xBB\xBF" + with_lf_alone(lines(2, 0, 7)),
     or_rescan("NODEFILE.TXT begins with a byte-order mark", "save it without the mark")},
    {"one value for a node record of five", 2, 7, with_line(2, 7, 4, "41.25"),
     correct("NODEFILE.TXT line 4 holds 1 value where 5 belong")},
    {"two values for a node record of five", 2, 7, with_line(2, 7, 4, "41.25,-42.25"),
     correct("NODEFILE.TXT line 4 holds 2 values where 5 belong")},
    {"a value too few", 0, 5, with_line(0, 5, 2, "1.00"), correct("GRPFILE.TXT line 2 holds 1 value where 2 belong")},
    {"one value too many", 0, 5, with_line(0, 5, 2, "20.25,-21.25,22.25"),
     correct("GRPFILE.TXT line 2 holds 3 values where 2 belong")},
    {"a comma too many at the end", 2, 7, with_line(2, 7, 6, "60.25,-61.25,62.25,-63.25,64.25,"),
     correct("NODEFILE.TXT line 6 holds 6 values where 5 belong")},
    {"an empty piece", 2, 7, with_line(2, 7, 5, "50.25,,52.25,-53.25,54.25"),
     correct("NODEFILE.TXT line 5 value 2 is not a number")},
    {"an empty line", 1, 5, with_line(1, 5, 3, ""), correct("FAREAS.TXT line 3 holds no value where 2 belong")},
    {"NAN reads as 0",
     2,
     7,
     with_line(2, 7, 3, "30.25,NAN,32.25,-33.25,34.25"),
     "",
     0,
     0,
     {{3, 1, 30.25}, {3, 2, 0}, {3, 3, 32.25}}},
    {"INF reads as 0",
     2,
     7,
     with_line(2, 7, 3, "30.25,-31.25,INF,-33.25,34.25"),
     "",
     0,
     0,
     {{3, 2, -31.25}, {3, 3, 0}, {3, 4, -33.25}}},
    {"-INF reads as 0",
     2,
     7,
     with_line(2, 7, 3, "-INF,-31.25,32.25,-33.25,-INF"),
     "",
     0,
     0,
     {{3, 1, 0}, {3, 2, -31.25}, {3, 5, 0}}},
    {"-NAN is not the scanner's", 2, 7, with_line(2, 7, 3, "30.25,-NAN,32.25,-33.25,34.25"),
     correct("NODEFILE.TXT line 3 value 2 is not a number")},
    {"a blank before NAN is not the scanner's", 2, 7, with_line(2, 7, 3, "30.25,-31.25,32.25, NAN,34.25"),
     correct("NODEFILE.TXT line 3 value 4 is not a number")},
    // The first problem in record order decides; within a line, its structure, then its
    // pieces, then its values' size.
    {"a value too large in record 2, a piece not a number in record 5: 205", 2, 7,
     lines(2, 0, 1) + kTooLarge + ",-21.25,22.25,-23.25,24.25\r\n" + lines(2, 2, 4) +
         "50.25,-51.25,5x.25,-53.25,54.25\r\n" + lines(2, 5, 7),
     "NODEFILE.TXT line 2 value 1 is too large for a 6-byte real, NODEFILE.VDX left as it was; NODEFILE.TMP, "
     "incomplete, is removed by the next run",
     205, 1},
    {"a piece not a number in record 2, a value too large in record 5: the next file converted", 0, 7,
     lines(0, 0, 1) + "20.25,-2l.25\r\n" + lines(0, 2, 4) + kTooLarge + ",-51.25\r\n" + lines(0, 5, 7),
     correct("GRPFILE.TXT line 2 value 2 is not a number")},
    {"a piece not a number wins over a value too large before it in its line", 0, 5,
     with_line(0, 5, 3, kTooLarge + ",1O.00"), correct("GRPFILE.TXT line 3 value 2 is not a number")},
    {"a line's end wins over a piece not a number in it", 0, 5, lines(0, 0, 2) + "1O.00,-31.25\r" + lines(0, 3, 5),
     correct("GRPFILE.TXT line 3 does not end in CR LF")},
};

class ValueFileFit : public testing::TestWithParam<Fit> {};

TEST_P(ValueFileFit, OnlyAFittingValueFileIsUsed) {
    const Fit& row = GetParam();
    test::TempDir root;
    const std::string dir = root.file("data");
    fs::create_directory(dir);
    const auto path = [&](std::size_t f, std::string_view DataFileKind::*name) {
        return dir + "/" + std::string(data_file_kinds()[f].*name);
    };
    std::vector<std::uint8_t> old_files[3];
    std::string values[3];
    for (std::size_t f = 0; f < 3; ++f) {
        const std::size_t records = f == row.file ? row.records : kOtherRecords;
        old_files[f] = samples::sample_file(data_file_kinds()[f], records, 3);
        samples::write_file(path(f, &DataFileKind::data_name), old_files[f]);
        values[f] = f == row.file ? row.values : lines(f, 0, records);
        test::write_text(path(f, &DataFileKind::value_name), values[f]);
    }
    // An earlier run that stopped left its temporary file behind.
    test::write_text(path(row.file, &DataFileKind::temp_name), "left over");

    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    options.working_directory = root.path();
    const ProcessResult result = test::run_process(RECONV2_PATH, {}, options);

    const bool fatal = row.exit_status != 0;
    std::string expected = kBanner;
    for (std::size_t f = 0; f < 3; ++f) {
        if (fatal && f > row.file) break;
        if (f == row.file && !row.line.empty()) expected += row.line + "\n";
        else expected += std::string(data_file_kinds()[f].data_name) + " successfully converted\n";
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_status, row.exit_status);
    if (fatal) {
        const std::string pattern =
            "Runtime error " + std::to_string(row.exit_status) + " at [0-9A-F]{8} TID=[0-9]+\\.\r\n";
        EXPECT_TRUE(testing::internal::RE::FullMatch(result.err, testing::internal::RE(pattern))) << result.err;
    } else {
        EXPECT_EQ(result.err, "");
    }

    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(data_file_kinds()[f].data_name);
        const DataFileKind& kind = data_file_kinds()[f];
        const std::vector<std::uint8_t> data = test::read_bytes(path(f, &DataFileKind::data_name));
        EXPECT_EQ(test::read_text(path(f, &DataFileKind::value_name)), values[f]) << "the value file is only read";
        const bool converted = f == row.file ? row.line.empty() && !fatal : f < row.file || !fatal;
        if (!converted) {
            EXPECT_TRUE(data == old_files[f]) << "the data file stays as it was";
            if (fatal && f == row.file) {
                EXPECT_EQ(test::read_bytes(path(f, &DataFileKind::temp_name)).size(),
                          row.temp_records * kind.new_record_size)
                    << "the records before the value too large are there";
            } else {
                EXPECT_FALSE(test::file_exists(path(f, &DataFileKind::temp_name)));
            }
            continue;
        }
        const std::size_t records = old_files[f].size() / kind.old_record_size;
        ASSERT_EQ(data.size(), records * kind.new_record_size);
        EXPECT_FALSE(test::file_exists(path(f, &DataFileKind::temp_name)));
        if (records > 0) {
            // The last record holds its own line's first value: every line was used, in order.
            const std::uint8_t* last = data.data() + (records - 1) * kind.new_record_size;
            const double first = real6_to_double(last + kind.new_decimal_offsets[0]);
            EXPECT_EQ(first, static_cast<double>(records * 10) + 0.25);
        }
        if (f != row.file) continue;
        for (const Held& held : row.held) {
            const std::uint8_t* record = data.data() + (held.record - 1) * kind.new_record_size;
            EXPECT_EQ(real6_to_double(record + kind.new_decimal_offsets[held.column - 1]), held.value)
                << "record " << held.record << " value " << held.column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ValueFileFit, testing::ValuesIn(kFits), test::row_name<Fit>);

// Doubles of every kind the number writer has a text for: not-a-numbers of both signs
// (quiet, signalling, with a payload), the infinities, zeros of both signs, subnormals,
// the ends of the normal range below 2^127, halves of a hundredth, values either side of
// the exponent form's 10^36, and one of every binary magnitude from the smallest
// subnormal to 2^125, of both signs.
std::vector<double> doubles_of_every_kind() {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double largest_real6 = std::ldexp(1.0, 127) - std::ldexp(1.0, 87);
    std::vector<double> values = {
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),
        std::bit_cast<double>(std::uint64_t{0xFFF4000000000123}),
        kInfinity,
        -kInfinity,
        0.0,
        -0.0,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::bit_cast<double>(std::uint64_t{0x000FFFFFFFFFFFFF}),
        std::numeric_limits<double>::min(),
        -std::numeric_limits<double>::min(),
        0.005,
        -0.005,
        0.004,
        -0.004,
        999.995,
        std::nextafter(1e36, 0.0),
        1e36,
        -1e36,
        largest_real6,
        -largest_real6,
    };
    std::mt19937_64 random(1074);
    for (int exponent = -1074; exponent <= 125; ++exponent) {
        const double fraction = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        values.push_back(std::ldexp(fraction, exponent));
        values.push_back(-std::ldexp(fraction, exponent));
    }
    return values;
}

// An installation whose old decimal values run through `values` in record and column
// order, in the three data files in turn; backed up to `backup`.
void write_installation(const std::string& dir, const std::string& backup, const std::vector<double>& values) {
    std::size_t next = 0;
    for (const DataFileKind& kind : data_file_kinds()) {
        const std::size_t records = (values.size() + kind.columns - 1) / kind.columns;
        std::vector<std::uint8_t> file = samples::sample_file(kind, records, 5);
        for (std::size_t r = 0; r < records; ++r) {
            const std::span<std::uint8_t> record{file.data() + r * kind.old_record_size, kind.old_record_size};
            for (std::size_t c = 0; c < kind.columns; ++c)
                samples::set_decimal(record, kind, c, values[next++ % values.size()]);
        }
        samples::write_file(dir + "/" + std::string(kind.data_name), file);
    }
    fs::copy(dir, backup);
}

TEST(ScannersOwnValueFiles, FitForDoublesOfEveryKind) {
    test::TempDir root;
    const std::string dir = root.file("data"), backup = root.file("backup");
    fs::create_directory(dir);
    write_installation(dir, backup, doubles_of_every_kind());

    ASSERT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
    const ProcessResult converted = test::run_process(RECONV2_PATH, {dir});
    EXPECT_EQ(converted.out, kBanner +
                                 "GRPFILE.VDX successfully converted\n"
                                 "FAREAS.VDX successfully converted\n"
                                 "NODEFILE.VDX successfully converted\n");
    EXPECT_EQ(converted.exit_status, 0);
    EXPECT_EQ(converted.err, "");

    // Every value is its old one rounded to hundredths, or 0 where the old one was not a
    // finite number.
    const ProcessResult verified = test::run_process(RECONV_VERIFY_PATH, {backup, dir});
    EXPECT_EQ(verified.exit_status, 0) << verified.out << verified.err;

    // The group file's first records: the not-a-numbers, the infinities, the zeros and the
    // smallest magnitudes all read as 0.
    const std::vector<std::uint8_t> groups = test::read_bytes(dir + "/GRPFILE.VDX");
    const DataFileKind& kind = group_file();
    for (std::size_t value = 0; value < 13; ++value) {
        const std::uint8_t* record = groups.data() + value / kind.columns * kind.new_record_size;
        EXPECT_EQ(real6_to_double(record + kind.new_decimal_offsets[value % kind.columns]), 0.0) << "value " << value;
    }
}

// Doubles of 2^127 and more have a text that is a number, too large for a 6-byte real:
// they end the converter with 205, never as a value file that does not fit.
TEST(ScannersOwnValueFiles, ValuesPastTheRangeAreTooLargeNotMisfits) {
    for (const double value : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                               std::ldexp(1.0, 127), -std::ldexp(1.0, 200)}) {
        SCOPED_TRACE(value);
        test::TempDir root;
        const std::string dir = root.file("data");
        fs::create_directory(dir);
        // The fourth value: value 2 of the group file's record 2.
        write_installation(dir, root.file("backup"), {1.25, -2.5, 0.0, value, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0});
        ASSERT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
        const ProcessResult converted = test::run_process(RECONV2_PATH, {dir});
        EXPECT_EQ(converted.out,
                  kBanner +
                      "GRPFILE.TXT line 2 value 2 is too large for a 6-byte real, GRPFILE.VDX left as it was; "
                      "GRPFILE.TMP, incomplete, is removed by the next run\n");
        EXPECT_EQ(converted.exit_status, 205);
    }
}

}  // namespace
}  // namespace reconv
