// Reading value files: the line reader over real files, against a table of cases and
// against a reference walk of the line rules (large files across block borders, files
// ending on and beside every border), column cutting, and the two together with the
// parser and the 6-byte encoder as the converter uses them.
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/fatal.hpp"
#include "numbers/number_parser.hpp"
#include "numbers/real6.hpp"
#include "support/host_files.hpp"
#include "support/temp_dir.hpp"
#include "valuefile/column_cut.hpp"
#include "valuefile/line_reader.hpp"
#include "valuefile/line_values.hpp"

namespace reconv {
namespace {

using test::TempDir;

// Writes `content` into a value file in `dir` and opens it for reading, as the converter does.
host::Handle open_value_file(const TempDir& dir, std::string_view content) {
    const std::string path = dir.file("VALUES.TXT");
    test::write_text(path, content);
    host::Handle handle = host::kNoHandle;
    EXPECT_EQ(test::open_file(path, host::Access::read_only, handle), 0);
    return handle;
}

// Opens `content` as a file and reads `count` lines from it.
std::vector<std::string> read_lines(std::string_view content, std::size_t count) {
    TempDir dir;
    const host::Handle handle = open_value_file(dir, content);
    LineReader reader(handle, "V.TXT");
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) lines.emplace_back(reader.next_line());
    host::close(handle);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, LineEndsLimitsAndTheEndOfFileMark) {
    const std::string long_line(300, 'x');
    const std::string first255(255, 'x');
    const std::string with_mark_in_tail = std::string(280, 'y') + "\x1A" + "z\r\nafter\r\n";
    struct Row {
        const char* what;
        std::string content;
        Lines expected;
    };
    const Row rows[] = {
        {"CR LF lines", "1.00,2.00\r\n3.00,4.00\r\n", {"1.00,2.00", "3.00,4.00", "", ""}},
        {"an empty file", "", {"", ""}},
        {"no line end behind the last line", "1.00\r\n2.00", {"1.00", "2.00", ""}},
        {"empty lines", "\r\n\r\n5", {"", "", "5", ""}},
        {"LF alone is an ordinary character", "1,2\n3,4\n", {"1,2\n3,4\n", "", ""}},
        {"CR alone ends a line", "a\rb\rc", {"a", "b", "c", ""}},
        {"only one LF behind a CR is skipped", "a\r\n\nb\r\n", {"a", "\nb", ""}},
        {"LF CR", "a\n\rb", {"a\n", "b", ""}},
        {"nothing from an end-of-file mark on",
         "a\r\nb\x1A"
         "c\r\nd\r\n",
         {"a", "b", "", ""}},
        {"an end-of-file mark behind a CR", "a\r\x1A\nb", {"a", "", ""}},
        {"300 characters: 255 taken, and the reading ends", long_line + "\r\nnext\r\n", {first255, "", ""}},
        {"exactly 255 characters", first255 + "\r\nz", {first255, "z", ""}},
        {"256 characters and a CR alone", first255 + "w\rz", {first255, "", ""}},
        {"255 characters and a CR alone", first255 + "\rz", {first255, "z", ""}},
        {"255 characters and an end-of-file mark", first255 + "\x1A" + "z", {first255, "", ""}},
        {"a mark behind a line cut is not looked for", with_mark_in_tail, {std::string(255, 'y'), "", ""}},
        {"a long line without an end", long_line, {first255, ""}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(read_lines(row.content, row.expected.size()), row.expected) << row.what;
    }
}

// The reference line walker: the rules as a plain walk over the whole text, without
// any buffering, for `count` lines (as many empty ones behind the end, or behind a line
// cut, as asked for).
Lines reference_lines(std::string_view text, std::size_t count) {
    Lines lines;
    std::size_t i = 0;
    while (lines.size() < count) {
        std::string line;
        while (line.size() < kMaxLineLength && i < text.size() && text[i] != '\r' && text[i] != '\x1A') {
            line += text[i++];
        }
        if (i < text.size() && text[i] == '\r') {
            ++i;
            if (i < text.size() && text[i] == '\n') ++i;
        } else if (i < text.size() && text[i] != '\x1A') {
            i = text.size();  // cut: nothing more is read
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The lines of `text` and a few reads behind its end.
std::size_t lines_and_some_behind(std::string_view text) {
    std::size_t line_ends = 0;
    for (const char c : text) line_ends += c == '\r';
    return line_ends + 3;
}

TEST(LineReader, LargeFilesReadAlikeAcrossBlockBorders) {
    // Several blocks of 64 KiB, with line ends and lines of up to 255 characters falling
    // on every kind of border, then a line cut across the fourth, which ends the reading;
    // once with an end-of-file mark before it instead.
    std::mt19937 random(7);
    for (const bool with_mark : {false, true}) {
        std::string text;
        while (text.size() < 300000) {
            const std::size_t length = random() % 8 == 0 ? random() % (kMaxLineLength + 1) : random() % 40;
            for (std::size_t i = 0; i < length; ++i) text += "0123456789,.-\n"[random() % 14];
            text += random() % 5 == 0 ? "\r" : "\r\n";
        }
        text[65535] = '\r';  // a CR LF split by the first border
        text[65536] = '\n';
        text[2 * 65536 - 1] = '\r';  // a CR alone at the second
        text[2 * 65536] = 'x';
        text[3 * 65536 - 1] = '\r';  // a line of 255 characters from the third
        for (std::size_t i = 3 * 65536; i < 3 * 65536 + kMaxLineLength; ++i) text[i] = 'x';
        text[3 * 65536 + kMaxLineLength] = '\r';
        for (std::size_t i = 4 * 65536 - 100; i < 4 * 65536 + 200; ++i) text[i] = 'x';  // a long line across the fourth
        if (with_mark) text[230000] = '\x1A';
        const std::size_t count = lines_and_some_behind(text);
        EXPECT_EQ(read_lines(text, count), reference_lines(text, count)) << "with mark " << with_mark;
    }
}

TEST(LineReader, AtEveryBlockBorderTheFileEndsAsTheRulesSay) {
    // The reader takes the file in blocks of 64 KiB: these sizes end a file one byte
    // before, on and one byte after the first and second border, its last line of 8, 255
    // or 256 characters behind short ones (and at 65539 a last line of 256 whose 256th
    // character, which cuts it, is the second block's first byte).
    constexpr std::size_t kSizes[] = {65535, 65536, 65537, 65539, 131071, 131072, 131073};
    constexpr std::string_view kTails[] = {"\r\n", "\r", "\n", "\x1A", "x", "\r\x1A"};
    constexpr std::size_t kLineLengths[] = {8, kMaxLineLength, kMaxLineLength + 1};
    for (const std::size_t size : kSizes) {
        for (const std::string_view tail : kTails) {
            for (const std::size_t line_length : kLineLengths) {
                const std::string last = std::string(line_length, '7') + "\r\n";
                std::string text;
                while (text.size() + 10 + last.size() <= size) text += "77777777\r\n";
                text = std::string(size - last.size() - text.size(), '7') + text + last;
                text.resize(size - tail.size());
                text += tail;
                const std::size_t count = lines_and_some_behind(text);
                EXPECT_EQ(read_lines(text, count), reference_lines(text, count))
                    << "size " << size << ", last line of " << line_length << ", tail of " << tail.size();
            }
        }
    }
}

// Each line with how it ended, as the converter sees it.
struct SeenLine {
    std::string text;
    LineEnd end;
    bool cut;
    bool operator==(const SeenLine&) const = default;
};

// `count` lines of `content`, each through next_line(), or, with `seed`, many at a time
// through next_plain_lines() (as many as a random count allows), with next_line() where it
// takes none, as the record loop reads them.
std::vector<SeenLine> seen_lines(std::string_view content, std::size_t count, std::optional<unsigned> seed) {
    TempDir dir;
    const host::Handle handle = open_value_file(dir, content);
    LineReader reader(handle, "V.TXT");
    std::mt19937 random(seed.value_or(0));
    std::vector<SeenLine> lines;
    std::size_t plain = 0;
    while (lines.size() < count) {
        if (seed) {
            const std::size_t wanted = std::min<std::size_t>(count - lines.size(), 1 + random() % 50);
            const std::size_t taken = reader.next_plain_lines(wanted);
            EXPECT_LE(taken, wanted);
            plain += taken;
            // The text taken is exactly `taken` lines, each ended by its first CR and an LF.
            std::string_view text = reader.plain_text();
            for (std::size_t i = 0; i < taken; ++i) {
                const std::size_t end = text.find('\r');
                EXPECT_EQ(text.substr(end, 2), "\r\n");
                lines.push_back({std::string(text.substr(0, end)), LineEnd::cr_lf, false});
                text.remove_prefix(std::min(end + 2, text.size()));
            }
            EXPECT_TRUE(text.empty());
            if (taken != 0) continue;
        }
        const std::string text(reader.next_line());
        lines.push_back({text, reader.last_end(), reader.last_was_cut()});
    }
    host::close(handle);
    // Nearly every line is of the scanner's form: most go the fast way.
    if (seed) {
        EXPECT_GT(plain, count / 2);
    }
    return lines;
}

// The lines taken many at a time are the lines, ends and cuts of one at a time: over
// random text across block borders, and the files that end at every border.
TEST(LineReader, LinesTakenManyAtATimeAreThoseOfOneAtATime) {
    std::mt19937 random(11);
    std::vector<std::string> texts;
    for (int round = 0; round < 4; ++round) {
        std::string text;
        while (text.size() < 200000) {
            const std::size_t length = random() % 8 == 0 ? random() % (kMaxLineLength + 1) : random() % 40;
            for (std::size_t i = 0; i < length; ++i) text += "0123456789,.-\n"[random() % 14];
            text += random() % 12 == 0 ? "\r" : "\r\n";
        }
        // Near the end, a line cut, or an end-of-file mark: the reading ends there.
        if (round == 2) text.insert(190000, std::string(kMaxLineLength + 1, 'x'));
        if (round == 3) text[190000] = '\x1A';
        texts.push_back(text);
    }
    // Every line length up to the longest, so that lines end at every byte of the stretches
    // the reader looks at and on both sides of the longest a line of the scanner's form
    // has, then one cut; the same with lines ended by a CR alone here and there, or an
    // end-of-file mark.
    for (const int ending : {0, 1, 2}) {
        std::string text;
        for (int round = 0; round < 3; ++round) {
            for (std::size_t length = 0; length <= kMaxLineLength; ++length) {
                text += std::string(length, static_cast<char>('0' + length % 10));
                text += ending == 1 && length % 37 == 36 ? "\r" : "\r\n";
            }
        }
        if (ending == 2) text[text.size() - 1000] = '\x1A';
        texts.push_back(text + std::string(kMaxLineLength + 1, 'x') + "\r\n");
    }
    for (const std::size_t size : {65535u, 65536u, 65537u}) {
        std::string text;
        while (text.size() + 10 <= size) text += "77777777\r\n";
        text.resize(size - 1);
        texts.push_back(text + "\r");
    }
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::size_t count = lines_and_some_behind(texts[t]);
        const std::vector<SeenLine> one_at_a_time = seen_lines(texts[t], count, std::nullopt);
        for (const unsigned seed : {1u, 2u, 3u})
            EXPECT_TRUE(seen_lines(texts[t], count, seed) == one_at_a_time) << "text " << t << ", seed " << seed;
    }
}

// A line longer than 255 characters ends the reading: however long it is, and whatever
// follows it, nothing more of the file is read than the block that shows it is too long.
TEST(LineReader, ALineCutEndsTheReading) {
    TempDir dir;
    const host::Handle handle = open_value_file(dir, "1.00\r\n" + std::string(4 << 20, '9') + "\r\n2.00\r\n");
    LineReader reader(handle, "V.TXT");
    EXPECT_EQ(reader.next_line(), "1.00");
    EXPECT_EQ(reader.next_line(), std::string(kMaxLineLength, '9'));
    EXPECT_TRUE(reader.last_was_cut());
    EXPECT_EQ(reader.next_line(), "");
    EXPECT_FALSE(reader.last_was_cut());
    EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 64 * 1024) << "one block read, and no more";
    host::close(handle);
}

TEST(LineReaderDeath, AFailedReadEndsTheProgram) {
    TempDir dir;
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::with_thread_id);
            const int handle = ::open(dir.path().c_str(), O_RDONLY);  // reading it fails: EISDIR
            LineReader reader(handle, "V.TXT");
            reader.next_line();
        },
        testing::ExitedWithCode(5), "^Runtime error 5 at [0-9A-F]{8} TID=");
}

// Held, the failure waits for the caller; the reader is then at its end: every line is
// empty, and nothing is read again.
TEST(LineReader, AHeldReadFailureWaitsForTheCaller) {
    TempDir dir;
    const int handle = ::open(dir.path().c_str(), O_RDONLY);  // reading it fails: EISDIR
    LineReader reader(handle, "V.TXT", OnReadFailure::hold);
    EXPECT_FALSE(reader.held_failure());
    EXPECT_EQ(reader.next_line(), "");
    ASSERT_TRUE(reader.held_failure());
    EXPECT_EQ(fatal::runtime_error_number(reader.held_failure().platform_code), 5u);
    EXPECT_EQ(reader.last_end(), LineEnd::end_of_file);
    EXPECT_EQ(reader.next_line(), "");
    EXPECT_TRUE(reader.only_end_marks_remain());
    ::close(handle);

    // Raised, it ends the program as the failed read would have.
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::with_thread_id);
            const int again = ::open(dir.path().c_str(), O_RDONLY);
            LineReader held(again, "V.TXT", OnReadFailure::hold);
            held.next_line();
            held.held_failure().raise();
        },
        testing::ExitedWithCode(5), "^Runtime error 5 at [0-9A-F]{8} TID=");
}

TEST(ColumnCut, PiecesInColumnOrder) {
    struct Row {
        std::string_view line;
        std::size_t columns;
        std::vector<std::string_view> pieces;
    };
    const Row rows[] = {
        {"1.00,2.00", 2, {"1.00", "2.00"}},
        {"5.00", 2, {"", "5.00"}},  // the last value lands in the last column
        {"1.00,2.00", 5, {"1.00", "", "", "", "2.00"}},
        {"1.00,2.00,3.00", 2, {"1.00", "2.00,3.00"}},
        {",7.00", 2, {"", "7.00"}},
        {"", 2, {"", ""}},
        {"", 5, {"", "", "", "", ""}},
        {"a,b,c,d,e,f", 5, {"a", "b", "c", "d", "e,f"}},
        {"1,,3", 3, {"1", "", "3"}},
        {"1,2", 1, {"1,2"}},
        {",", 2, {"", ""}},
    };
    for (const Row& row : rows) {
        const ColumnPieces cut = cut_columns(row.line, row.columns);
        ASSERT_EQ(cut.count, row.columns);
        const std::vector<std::string_view> pieces(cut.pieces.begin(), cut.pieces.begin() + cut.count);
        EXPECT_EQ(pieces, row.pieces) << '"' << row.line << "\" in " << row.columns << " columns";
    }
}

// What the converter takes from a value file: three records' columns, as the doubles of
// their 6-byte reals (every value in the table below has an exact one).
std::vector<std::vector<double>> column_values(std::string_view content, std::size_t columns) {
    TempDir dir;
    const host::Handle handle = open_value_file(dir, content);
    LineReader reader(handle, "V.TXT");
    std::vector<std::vector<double>> records;
    for (int record = 0; record < 3; ++record) {
        const LineValues line = read_line_values(reader.next_line(), columns);
        std::vector<double> values;
        for (std::size_t c = 0; c < line.pieces.count; ++c) values.push_back(real6_to_double(line.reals[c].data()));
        records.push_back(values);
    }
    host::close(handle);
    return records;
}

TEST(ValueFile, LinesReadAsColumnValues) {
    using Records = std::vector<std::vector<double>>;
    struct Row {
        const char* what;
        std::string_view content;
        std::size_t columns;
        Records expected;
    };
    const Row rows[] = {
        {"a group file", "1.00,2.00\r\n-3.50,4.25\r\n", 2, {{1, 2}, {-3.5, 4.25}, {0, 0}}},
        {"a line without a comma", "5.00\r\n", 2, {{0, 5}, {0, 0}, {0, 0}}},
        {"too many commas", "1.00,2.00,3.00\r\n", 2, {{1, 0}, {0, 0}, {0, 0}}},
        {"a node line of two values", "1.00,2.00\r\n", 5, {{1, 0, 0, 0, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
        {"lines ended by LF alone", "1.00,2.00\n3.00,4.00\n", 2, {{1, 0}, {0, 0}, {0, 0}}},
        {"an end-of-file mark",
         "1.00,2.00\r\n3.00,4\x1A"
         "5.00\r\n",
         2,
         {{1, 2}, {3, 4}, {0, 0}}},
        {"texts that fail read as 0", "NAN,-INF\r\n 1.00, 2.00 \r\n", 2, {{0, 0}, {1, 0}, {0, 0}}},
    };
    for (const Row& row : rows) EXPECT_EQ(column_values(row.content, row.columns), row.expected) << row.what;
}

TEST(ValueFile, EachPieceKeepsItsParserStatusAndWhetherItFits) {
    struct Row {
        std::string_view line;
        std::size_t columns;
        std::vector<bool> parsed_whole;  // parser status 0
        std::vector<bool> fits;
        std::size_t first_too_large;
        std::size_t first_not_a_number;
    };
    const Row rows[] = {
        {"1.00,2.00", 2, {true, true}, {true, true}, 0, 0},
        {"NAN,1e40,2.00", 3, {false, true, true}, {true, false, true}, 2, 0},
        {"1e40,-1e39", 2, {true, true}, {false, false}, 1, 0},
        {" 1.00,x", 2, {true, false}, {true, true}, 0, 2},
        {"1.00,99999999999999999999999999999999999999999.00", 2, {true, true}, {true, false}, 2, 0},
        // The writer's texts for a double that is not finite, exactly as it writes them,
        // are the only pieces the parser refuses that are still numbers.
        {"NAN,INF,-INF", 3, {false, false, false}, {true, true, true}, 0, 0},
        {"-NAN,INF", 2, {false, false}, {true, true}, 0, 1},
        {"INF, NAN", 2, {false, false}, {true, true}, 0, 2},
        {"NAN ,1.00", 2, {false, true}, {true, true}, 0, 1},
        {"nan,Inf,-inf,+INF,NaN", 5, {false, false, false, false, false}, {true, true, true, true, true}, 0, 1},
        {"1.00,+INF", 2, {true, false}, {true, true}, 0, 2},
        {"1.00,INF,", 2, {true, false}, {true, true}, 0, 2},
        // Empty pieces: a line with too few values, and an empty line.
        {"1.00", 5, {false, false, false, false, true}, {true, true, true, true, true}, 0, 1},
        {"", 2, {false, false}, {true, true}, 0, 1},
        // Every piece is read: one that is not a number does not hide a value too large.
        {"1e40,x", 2, {true, false}, {false, true}, 1, 2},
        // Around the parser's fast path: 19 digits fit whatever they are; more digits, or
        // a scaling beyond the decimals, are read to their values, which may fit or not.
        {"9999999999999999999,99999999999999999999E19", 2, {true, true}, {true, false}, 2, 0},
        {"-0.000000001,1.0000000000E38,5E-3", 3, {true, true, true}, {true, true, true}, 0, 0},
        {"1.5E$7F,1.00", 2, {true, true}, {false, true}, 1, 0},
    };
    for (const Row& row : rows) {
        const LineValues values = read_line_values(row.line, row.columns);
        ASSERT_EQ(values.pieces.count, row.columns) << row.line;
        std::vector<bool> parsed_whole, fits;
        for (std::size_t c = 0; c < row.columns; ++c) {
            parsed_whole.push_back(values.parse_status[c] == 0);
            fits.push_back(values.fits[c]);
            // A value with no 6-byte real leaves zero bytes in its place.
            if (!values.fits[c]) {
                EXPECT_EQ(values.reals[c], Real6{}) << row.line << " column " << c + 1;
            }
        }
        EXPECT_EQ(parsed_whole, row.parsed_whole) << row.line;
        EXPECT_EQ(fits, row.fits) << row.line;
        EXPECT_EQ(values.first_too_large, row.first_too_large) << row.line;
        EXPECT_EQ(values.first_not_a_number, row.first_not_a_number) << row.line;
        // A dry run's check, which reads only what it must, finds the same.
        const LineFaults faults = line_faults(row.line, row.columns);
        EXPECT_EQ(faults.first_too_large, row.first_too_large) << row.line;
        EXPECT_EQ(faults.first_not_a_number, row.first_not_a_number) << row.line;
    }
}

// The common line, told in one pass, is exactly `columns` pieces of the fast path's form
// between single commas; where it is, cutting and reading it piece by piece finds no fault.
TEST(ValueFile, ThePlainLineIsToldInOnePass) {
    struct Row {
        std::string_view line;
        std::size_t columns;
        bool plain;
    };
    const Row rows[] = {
        {"1.00,2.00", 2, true},
        {" 1.00,  -2.5,+3", 3, true},
        {"1234567890123456789,0.123456789", 2, true},
        {".,5.", 2, true},
        {"1.00", 1, true},
        // A value too few or too many, an empty piece, a blank behind a value.
        {"1.00", 2, false},
        {"1.00,2.00,", 2, false},
        {"1.00,2.00,3.00", 2, false},
        {"1.00,,2.00", 3, false},
        {"1.00 ,2.00", 2, false},
        {"", 1, false},
        // Pieces that are numbers all the same, read to their values.
        {"1E2,3.00", 2, false},
        {"12345678901234567890,1", 2, false},
        {"0.1234567890,1", 2, false},
        {"NAN,1.00", 2, false},
        // Not numbers at all.
        {"1.00,-", 2, false},
        {"1.00,2\n3", 2, false},
        {"1.00;2.00", 2, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(holds_plain_values(row.line, row.columns), row.plain) << row.line;
        if (!row.plain) continue;
        const LineFaults faults = line_faults(row.line, row.columns);
        EXPECT_EQ(faults.first_not_a_number, 0u) << row.line;
        EXPECT_EQ(faults.first_too_large, 0u) << row.line;
        const ColumnPieces pieces = cut_columns(row.line, row.columns);
        for (std::size_t c = 0; c < pieces.count; ++c)
            EXPECT_TRUE(reads_by_fast_path(pieces.pieces[c])) << row.line << " column " << c + 1;
    }
}

}  // namespace
}  // namespace reconv
