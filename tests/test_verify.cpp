// reconv-verify against a real migration (reconv1 then reconv2 on a scratch copy of
// generated samples): it passes on the result as the programs left it, in any letter
// case and with hand edits of the value files, finds each kind of damage, naming the
// file, the record and the place, and refuses a backup that is converted already; it
// opens the files as the programs open a data file, so that another account's link
// never makes it read what that account may not.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "reconv_version.hpp"
#include "records/data_files.hpp"
#include "records/record_layout.hpp"
#include "samples/installation.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kGroups = 5, kAreas = 7, kNodes = 9;

std::string path_of(const std::string& dir, const DataFileKind& kind) {
    return dir + "/" + std::string(kind.data_name);
}

// The top of the 6-byte range: 40 ones below 2^127 still fit, 42 ones round up out of it.
const double kLargestReal6 = std::ldexp(1.0, 127) - std::ldexp(1.0, 87);
const double kRoundsPastLargest = std::ldexp(1.0, 127) - std::ldexp(1.0, 85);

// Both programs over `dir`, as an operator runs them.
void migrate(const std::string& dir) {
    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    ASSERT_EQ(test::run_process(RECONV1_PATH, {}, options).exit_status, 0);
    ASSERT_EQ(test::run_process(RECONV2_PATH, {}, options).exit_status, 0);
}

// One migration for the whole suite: the backup in old/, the migrated files in new/.
class Verify : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new test::TempDir;
        fs::create_directory(old_dir());
        const std::size_t counts[] = {kGroups, kAreas, kNodes};
        for (std::size_t f = 0; f < 3; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            std::vector<std::uint8_t> file = samples::sample_file(kind, counts[f], 7);
            const std::span<std::uint8_t> first{file.data(), kind.old_record_size};
            samples::set_string(first, kind, 1, "AB", "leftover");
            if (&kind == &node_file()) {
                // Values whose text the converter reads as 0, or that lie at the range's ends.
                const double edges[] = {kLargestReal6, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e-40,
                                        -std::numeric_limits<double>::infinity()};
                for (std::size_t c = 0; c < kind.columns; ++c) samples::set_decimal(first, kind, c, edges[c]);
            }
            if (&kind == &group_file()) {
                // The scanner's other texts for doubles that are not finite, which the converter reads as 0.
                samples::set_decimal(first, kind, 0, std::numeric_limits<double>::infinity());
                samples::set_decimal(first, kind, 1, -std::numeric_limits<double>::quiet_NaN());
            }
            samples::write_file(path_of(old_dir(), kind), file);
        }
        fs::copy(old_dir(), new_dir());
        migrate(new_dir());
    }
    static void TearDownTestSuite() { delete root_; }

    static std::string old_dir() { return root_->file("old"); }
    static std::string new_dir() { return root_->file("new"); }

    // A copy of both directories, for one test to damage.
    void SetUp() override {
        fs::copy(old_dir(), copy_.file("old"));
        fs::copy(new_dir(), copy_.file("new"));
    }
    std::string old_copy() const { return copy_.file("old"); }
    std::string new_copy() const { return copy_.file("new"); }

    static test::TempDir* root_;
    test::TempDir copy_;
};
test::TempDir* Verify::root_ = nullptr;

test::ProcessResult verify(const std::vector<std::string>& arguments) {
    return test::run_process(RECONV_VERIFY_PATH, arguments);
}

void edit_file(const std::string& path, const std::function<void(std::vector<std::uint8_t>&)>& edit) {
    std::vector<std::uint8_t> bytes = test::read_bytes(path);
    edit(bytes);
    samples::write_file(path, bytes);
}

void flip(const std::string& path, std::size_t offset) {
    edit_file(path, [&](std::vector<std::uint8_t>& bytes) { bytes.at(offset) ^= 0x5A; });
}

const char* const kAllMatch =
    "GRPFILE.VDX: 5 records checked, all match\n"
    "FAREAS.VDX: 7 records checked, all match\n"
    "NODEFILE.VDX: 9 records checked, all match\n";

std::string lower_case(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// "NodeFile.Vdx": the first letter of each part in upper case.
std::string mixed_case(std::string_view name) {
    std::string mixed = lower_case(name);
    mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
    const std::size_t dot = mixed.find('.');
    mixed[dot + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[dot + 1])));
    return mixed;
}

// Gives each data file in `dir` the spelling `spell` makes of its name.
void respell(const std::string& dir, std::string (*spell)(std::string_view)) {
    for (const DataFileKind& kind : data_file_kinds())
        fs::rename(path_of(dir, kind), dir + "/" + spell(kind.data_name));
}

TEST_F(Verify, PassesOnTheMigrationAsTheProgramsLeftIt) {
    const auto run = verify({old_copy(), new_copy()});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out, kAllMatch);
    // A trailing separator names the same directories.
    EXPECT_EQ(verify({old_copy() + "/", new_copy() + "/"}).exit_status, 0);
}

// The files are found as the programs find them: an installation copied in lower case
// migrates under its own spelling, and is checked under it, on either side.
TEST_F(Verify, FindsTheDataFilesInAnyLetterCase) {
    using Spelling = std::string (*)(std::string_view);
    const Spelling as_given = [](std::string_view name) { return std::string(name); };
    struct Case {
        const char* what;
        Spelling old_spelling;
        Spelling new_spelling;
    };
    const Case cases[] = {
        {"lower case on both sides", lower_case, lower_case},
        {"mixed case on both sides", mixed_case, mixed_case},
        {"a backup in upper case, the installation in lower case", as_given, lower_case},
        {"a backup in lower case, the installation in mixed case", lower_case, mixed_case},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        fs::copy(old_copy(), scratch.file("old"));
        fs::copy(new_copy(), scratch.file("new"));
        respell(scratch.file("old"), c.old_spelling);
        respell(scratch.file("new"), c.new_spelling);
        const auto run = verify({scratch.file("old"), scratch.file("new")});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, kAllMatch);

        // The file found is the one checked: damage in it is seen.
        flip(scratch.file("new") + "/" + c.new_spelling(node_file().data_name), 1);
        const auto damaged = verify({scratch.file("old"), scratch.file("new")});
        EXPECT_EQ(damaged.exit_status, 1);
        EXPECT_NE(damaged.out.find("NODEFILE.VDX: record 1 of 9 differs at new offset 1"), std::string::npos)
            << damaged.out;
    }

    // The programs' own migration of a lower-case installation, checked as they left it.
    test::TempDir scratch;
    fs::copy(old_copy(), scratch.file("old"));
    respell(scratch.file("old"), lower_case);
    fs::copy(scratch.file("old"), scratch.file("new"));
    migrate(scratch.file("new"));
    ASSERT_TRUE(test::file_exists(scratch.file("new/grpfile.vdx")));
    ASSERT_FALSE(test::file_exists(scratch.file("new/GRPFILE.VDX")));
    const auto run = verify({scratch.file("old"), scratch.file("new")});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out, kAllMatch);
}

// Several spellings that differ only in case, and none exact, leave the file unchecked
// with a line that names them; the run ends with 2 unless a mismatch elsewhere is decided.
// An exact spelling wins over the others, and only a regular file is a candidate.
TEST_F(Verify, ReportsAnAmbiguousNameAndChecksTheOthers) {
    const DataFileKind& group = group_file();
    const auto copy_as = [&](const std::string& dir, const std::string& spelling) {
        fs::copy_file(path_of(dir, group), dir + "/" + spelling);
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& old_dir, const std::string& new_dir)> change;
        int status;
        const char* group_line;
    };
    const Case cases[] = {
        {"two spellings in the new directory",
         [&](auto&, auto& to) {
             copy_as(to, "grpfile.vdx");
             fs::rename(path_of(to, group), to + "/GrpFile.Vdx");
         },
         2, "GRPFILE.VDX: ambiguous in the new directory: GrpFile.Vdx, grpfile.vdx; nothing checked\n"},
        {"two spellings on both sides",
         [&](auto& from, auto& to) {
             for (const std::string& dir : {from, to}) {
                 copy_as(dir, "grpfile.vdx");
                 fs::rename(path_of(dir, group), dir + "/GRPFILE.vdx");
             }
         },
         2,
         "GRPFILE.VDX: ambiguous in the old directory: GRPFILE.vdx, grpfile.vdx, and in the new directory: "
         "GRPFILE.vdx, grpfile.vdx; nothing checked\n"},
        {"two spellings in the old directory and a mismatch in another file",
         [&](auto& from, auto& to) {
             copy_as(from, "grpfile.vdx");
             copy_as(from, "GrpFile.vdx");
             fs::remove(path_of(from, group));
             flip(path_of(to, area_file()), 1);
         },
         1, "GRPFILE.VDX: ambiguous in the old directory: GrpFile.vdx, grpfile.vdx; nothing checked\n"},
        {"the exact spelling beside another", [&](auto&, auto& to) { copy_as(to, "grpfile.vdx"); }, 0,
         "GRPFILE.VDX: 5 records checked, all match\n"},
        {"a directory beside the one file in another spelling",
         [&](auto&, auto& to) {
             fs::rename(path_of(to, group), to + "/grpfile.vdx");
             fs::create_directory(to + "/GrpFile.Vdx");
         },
         0, "GRPFILE.VDX: 5 records checked, all match\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        fs::copy(old_copy(), scratch.file("old"));
        fs::copy(new_copy(), scratch.file("new"));
        c.change(scratch.file("old"), scratch.file("new"));
        const auto run = verify({scratch.file("old"), scratch.file("new")});
        EXPECT_EQ(run.exit_status, c.status) << run.out;
        EXPECT_EQ(run.out.rfind(c.group_line, 0), 0u) << run.out;
        EXPECT_NE(run.out.find("NODEFILE.VDX: 9 records checked, all match\n"), std::string::npos) << run.out;
    }
}

// The migrated directory given first and the backup second: said so, nothing checked,
// status 2. Also when only some files were converted, and when a file's size fits both
// layouts and only its contents tell.
TEST_F(Verify, NamesDirectoriesGivenTheWrongWayRound) {
    const auto swapped = [](const std::string& first, const std::string& second) {
        const auto run = verify({first, second});
        EXPECT_EQ(run.exit_status, 2) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "reconv-verify: the directories seem to be given the wrong way round: '" + first +
                               "' holds data files in the new layout, '" + second +
                               "' in the old; the copy taken before the migration comes first\n");
    };
    swapped(new_copy(), old_copy());

    test::TempDir partly;
    fs::copy(new_copy(), partly.file("new"));
    fs::copy_file(path_of(old_copy(), area_file()), path_of(partly.file("new"), area_file()),
                  fs::copy_options::overwrite_existing);
    swapped(partly.file("new"), old_copy());

    // 199 node records: 388 bytes each in the new layout, as many bytes as 194 old ones.
    test::TempDir fits_both;
    fs::create_directory(fits_both.file("old"));
    samples::write_file(path_of(fits_both.file("old"), node_file()), samples::sample_file(node_file(), 199, 2));
    fs::copy(fits_both.file("old"), fits_both.file("new"));
    migrate(fits_both.file("new"));
    ASSERT_EQ(fs::file_size(path_of(fits_both.file("new"), node_file())) % node_file().old_record_size, 0u);
    swapped(fits_both.file("new"), fits_both.file("old"));
    EXPECT_EQ(verify({fits_both.file("old"), fits_both.file("new")}).exit_status, 0);
}

std::string value_path(const std::string& dir, const DataFileKind& kind) {
    return dir + "/" + std::string(kind.value_name);
}

// A value file's lines, without their CR LF.
std::vector<std::string> value_lines(const std::string& path) {
    const std::string text = test::read_text(path);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Line `number` (from 1) of the value file at `path` made `text`, as an editor that keeps
// the CR LF line ends saves it.
void set_line(const std::string& path, std::size_t number, const std::string& text) {
    std::vector<std::string> lines = value_lines(path);
    lines.at(number - 1) = text;
    std::string joined;
    for (const std::string& line : lines) joined += line + "\r\n";
    test::write_text(path, joined);
}

// "1.25,2.50,...": as many values as a record of `kind` has, each a number.
std::string values_text(const DataFileKind& kind, double first) {
    std::string text;
    for (std::size_t c = 0; c < kind.columns; ++c) {
        char value[32];
        std::snprintf(value, sizeof value, "%.2f", first + 1.25 * static_cast<double>(c));
        text += (c == 0 ? "" : ",") + std::string(value);
    }
    return text;
}

// A migration with hand edits between the scan and the conversion, as the README tells an
// operator to make them: each record is checked against the line it was built from, and
// an edit the record carries is listed beside the scanner's text and matches. A record
// that matches neither text is a mismatch; a value file the converter could not have used
// is named and not used.
TEST_F(Verify, ChecksHandEditsAgainstTheEditedText) {
    const DataFileKind& group = group_file();
    const DataFileKind& area = area_file();
    const DataFileKind& node = node_file();
    // The scanner's lines, as the suite's migration left them.
    const auto scanned = [&](const DataFileKind& kind, std::size_t line) {
        return value_lines(value_path(new_copy(), kind)).at(line - 1);
    };
    struct Edit {
        const DataFileKind* kind;
        std::size_t line;
        std::string text;
    };
    const auto listed = [&](const Edit& edit) {
        const std::string name(edit.kind->data_name);
        const std::string where = std::to_string(edit.line);
        return name + ": record " + where + " as edited in " + std::string(edit.kind->value_name) + " line " + where +
               ": '" + edit.text + "' where the scanner wrote '" + scanned(*edit.kind, edit.line) + "'\n";
    };
    const Edit group_edit{&group, 2, values_text(group, 1.5)};
    const Edit group_again{&group, 2, values_text(group, 7.25)};
    const Edit area_edit{&area, 7, values_text(area, -3)};
    const Edit node_first{&node, 1, values_text(node, 0)};
    const Edit node_fourth{&node, 4, "  " + scanned(node, 4)};  // respelled: the same values
    const std::string all_match_but_group =
        "FAREAS.VDX: 7 records checked, all match\nNODEFILE.VDX: 9 records checked, all match\n";
    const std::string not_used = "GRPFILE.VDX: GRPFILE.TXT in the new directory is not used: ";
    const std::string against_scanner = "; the records are checked against the values the scanner writes\n";
    const std::string group_differs = "GRPFILE.VDX: record 2 of 5 differs at new offset ";

    struct Case {
        const char* what;
        std::vector<Edit> before;  // between the scan and the conversion
        std::vector<Edit> after;   // after the conversion
        std::function<void(const std::string& dir)> change;
        int status;
        std::vector<std::string> shown;  // the whole output, or where `whole` is false, parts of it in order
        bool whole = true;
    };
    const Case cases[] = {
        {"one hand edit",
         {group_edit},
         {},
         {},
         0,
         {listed(group_edit) + "GRPFILE.VDX: 5 records checked, all match, 1 as edited in GRPFILE.TXT\n" +
          all_match_but_group}},
        {"edits in two files, one of them respelling the same values",
         {area_edit, node_first, node_fourth},
         {},
         {},
         0,
         {"GRPFILE.VDX: 5 records checked, all match\n" + listed(area_edit) +
          "FAREAS.VDX: 7 records checked, all match, 1 as edited in FAREAS.TXT\n" + listed(node_first) +
          listed(node_fourth) + "NODEFILE.VDX: 9 records checked, all match, 2 as edited in NODEFILE.TXT\n"}},
        {"an edited line edited again after the conversion",
         {group_edit},
         {group_again},
         {},
         1,
         {group_differs, "('" + group_again.text.substr(0, group_again.text.find(',')) + "' from GRPFILE.TXT line 2)",
          "; GRPFILE.TXT line 2 was edited: '" + group_again.text + "' where the scanner wrote '" + scanned(group, 2) +
              "'\n" + all_match_but_group},
         false},
        {"a line edited after the conversion only",
         {},
         {group_edit},
         {},
         0,
         {"GRPFILE.VDX: record 2 holds the values the scanner wrote, not those of GRPFILE.TXT line 2: '" +
          group_edit.text + "' where the scanner wrote '" + scanned(group, 2) +
          "'\nGRPFILE.VDX: 5 records checked, all match\n" + all_match_but_group}},
        {"the edited value file with a second link",
         {group_edit},
         {},
         [](const std::string& dir) { fs::create_hard_link(dir + "/GRPFILE.TXT", dir + "/elsewhere"); },
         1,
         {not_used + "it is not a regular file of one link" + against_scanner, group_differs},
         false},
        {"the edited value file behind a symbolic link",
         {group_edit},
         {},
         [](const std::string& dir) {
             fs::rename(dir + "/GRPFILE.TXT", dir + "/elsewhere");
             fs::create_symlink("elsewhere", dir + "/GRPFILE.TXT");
         },
         1,
         {not_used + "it is not a regular file of one link" + against_scanner, group_differs},
         false},
        {"a line the converter does not take, written after the conversion",
         {group_edit},
         {{&group, 3, "1.00"}},
         {},
         1,
         {not_used + "the converter does not take its line 3" + against_scanner, group_differs},
         false},
        {"the edited value file in two spellings, neither exact",
         {group_edit},
         {},
         [](const std::string& dir) {
             fs::copy_file(dir + "/GRPFILE.TXT", dir + "/grpfile.txt");
             fs::rename(dir + "/GRPFILE.TXT", dir + "/GrpFile.Txt");
         },
         1,
         {not_used + "its name is ambiguous: GrpFile.Txt, grpfile.txt" + against_scanner, group_differs},
         false},
        {"lines added after the conversion",
         {group_edit},
         {},
         [](const std::string& dir) {
             test::write_text(dir + "/GRPFILE.TXT", test::read_text(dir + "/GRPFILE.TXT") + "1.00,2.00\r\n");
         },
         1,
         {not_used + "it holds more lines than the 5 records" + against_scanner, group_differs},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        const std::string dir = scratch.file("new");
        fs::copy(old_copy(), dir);
        test::ProcessOptions options;
        options.environment = {{"VELDOR", dir}};
        ASSERT_EQ(test::run_process(RECONV1_PATH, {}, options).exit_status, 0);
        for (const Edit& edit : c.before) set_line(value_path(dir, *edit.kind), edit.line, edit.text);
        ASSERT_EQ(test::run_process(RECONV2_PATH, {}, options).exit_status, 0);
        for (const Edit& edit : c.after) set_line(value_path(dir, *edit.kind), edit.line, edit.text);
        if (c.change) c.change(dir);

        const auto run = verify({old_copy(), dir});
        EXPECT_EQ(run.exit_status, c.status) << run.out;
        if (c.whole) {
            EXPECT_EQ(run.out, c.shown.at(0));
            continue;
        }
        std::size_t at = 0;
        for (const std::string& part : c.shown) {
            at = run.out.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << "\nin\n" << run.out;
        }
    }
}

// A first directory holding a data file already in the new layout is no copy taken before
// the migration (a backup of the migrated directory, or one taken in the middle of it):
// said so with the files that are, nothing checked, status 2. Also where a file's size
// fits both layouts and only its contents tell.
TEST_F(Verify, RefusesABackupThatIsConvertedAlready) {
    const auto refused = [](const std::string& backup, const std::string& dir, const std::string& names,
                            const char* verb) {
        const auto run = verify({backup, dir});
        EXPECT_EQ(run.exit_status, 2) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "reconv-verify: '" + backup + "' is no copy taken before the migration: " + names +
                               " there " + verb +
                               " in the new layout already; the copy taken before the migration comes first\n");
    };
    test::TempDir converted;
    fs::copy(new_copy(), converted.file("backup"));
    refused(converted.file("backup"), new_copy(), "GRPFILE.VDX, FAREAS.VDX, NODEFILE.VDX", "are");

    // Taken in the middle of the migration: the area file converted, the others not yet.
    test::TempDir partly;
    fs::copy(old_copy(), partly.file("backup"));
    fs::copy_file(path_of(new_copy(), area_file()), path_of(partly.file("backup"), area_file()),
                  fs::copy_options::overwrite_existing);
    refused(partly.file("backup"), new_copy(), "FAREAS.VDX", "is");

    // 199 node records: as many bytes as 194 old ones.
    test::TempDir fits_both;
    fs::create_directory(fits_both.file("old"));
    samples::write_file(path_of(fits_both.file("old"), node_file()), samples::sample_file(node_file(), 199, 2));
    fs::copy(fits_both.file("old"), fits_both.file("new"));
    migrate(fits_both.file("new"));
    fs::copy(fits_both.file("new"), fits_both.file("backup"));
    refused(fits_both.file("backup"), fits_both.file("new"), "NODEFILE.VDX", "is");
}

TEST_F(Verify, FindsEachKindOfDamage) {
    const DataFileKind& group = group_file();
    const DataFileKind& area = area_file();
    const DataFileKind& node = node_file();
    const std::size_t g = group.new_record_size, n = node.new_record_size;
    struct Case {
        const char* what;
        std::function<void(const std::string& old_dir, const std::string& new_dir)> damage;
        const char* reported;
    };
    const Case cases[] = {
        {"a character of a string", [&](auto&, auto& to) { flip(path_of(to, group), g + 1); },
         "GRPFILE.VDX: record 2 of 5 differs at new offset 1, string of up to 40 characters"},
        {"a string's tail", [&](auto&, auto& to) { flip(path_of(to, group), 41 + 5); },
         "GRPFILE.VDX: record 1 of 5 differs at new offset 46, string of up to 12 characters at new offset 41"},
        {"a range not carried over", [&](auto&, auto& to) { flip(path_of(to, group), 2 * g + 230); },
         "GRPFILE.VDX: record 3 of 5 differs at new offset 230, 21-byte range not carried over"},
        {"a byte of a 6-byte real", [&](auto&, auto& to) { flip(path_of(to, node), 2 * n + 181 + 1); },
         "NODEFILE.VDX: record 3 of 9 differs at new offset 182, decimal value 2 at new offset 181: expected"},
        {"the 0 that stands for an infinity", [&](auto&, auto& to) { flip(path_of(to, group), 196 + 5); },
         "GRPFILE.VDX: record 1 of 5 differs at new offset 201, decimal value 1 at new offset 196: expected 00 00 00 "
         "00 "
         "00 00 ('INF' from the old value inf)"},
        {"the largest 6-byte real", [&](auto&, auto& to) { flip(path_of(to, node), 175 + 3); },
         "NODEFILE.VDX: record 1 of 9 differs at new offset 178, decimal value 1"},
        {"a record too few", [&](auto&, auto& to) { fs::resize_file(path_of(to, area), 6 * area.new_record_size); },
         "FAREAS.VDX: 7 records in the old file, 6 in the new one"},
        {"a file cut inside a record",
         [&](auto&, auto& to) { fs::resize_file(path_of(to, area), 7 * area.new_record_size - 1); },
         "FAREAS.VDX: the new file's 17744 bytes are not a whole number of 2535-byte records"},
        {"two records swapped",
         [&](auto&, auto& to) {
             edit_file(path_of(to, node), [&](std::vector<std::uint8_t>& bytes) {
                 std::swap_ranges(bytes.begin() + n, bytes.begin() + 2 * n, bytes.begin() + 2 * n);
             });
         },
         "NODEFILE.VDX: record 2 of 9 differs at new offset 0"},
        {"a file missing from the new side", [&](auto&, auto& to) { fs::remove(path_of(to, area)); },
         "FAREAS.VDX: missing from the new directory"},
        {"a file only on the new side", [&](auto& from, auto&) { fs::remove(path_of(from, group)); },
         "GRPFILE.VDX: missing from the old directory"},
        // An old value the converter could not have encoded: reported, not fatal. The value
        // file is gone, so that the records are checked against the scanner's lines alone
        // (it holds the lines of the values before, which would tell them as hand edits).
        {"an old value too large",
         [&](auto& from, auto& to) {
             edit_file(path_of(from, group), [&](std::vector<std::uint8_t>& bytes) {
                 samples::set_decimal({bytes.data() + group.old_record_size, group.old_record_size}, group, 1, 1e40);
             });
             fs::remove(to + "/GRPFILE.TXT");
         },
         "GRPFILE.VDX: record 2 of 5 differs at new offset 204, decimal value 2 at new offset 204: expected no "
         "6-byte real: ' 1.00000000000000003E+0040' from the old value 1e+40 is too large for one"},
        {"an old value rounding past the largest",
         [&](auto& from, auto& to) {
             edit_file(path_of(from, group), [&](std::vector<std::uint8_t>& bytes) {
                 samples::set_decimal({bytes.data(), group.old_record_size}, group, 0, kRoundsPastLargest);
             });
             fs::remove(to + "/GRPFILE.TXT");
         },
         "is too large for one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        fs::copy(old_copy(), scratch.file("old"));
        fs::copy(new_copy(), scratch.file("new"));
        c.damage(scratch.file("old"), scratch.file("new"));
        const auto run = verify({scratch.file("old"), scratch.file("new")});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.out.find(c.reported), std::string::npos) << run.out;
        // The other two files are still checked, and still match.
        std::size_t matching = 0;
        for (std::size_t at = run.out.find("all match"); at != std::string::npos;
             at = run.out.find("all match", at + 1))
            ++matching;
        EXPECT_EQ(matching, 2u) << run.out;
    }
}

// A new file that the migration never converted is named as still in the old layout,
// whether it is the old file unchanged (even where its size would also fit the new
// layout) or only holds old-layout records.
TEST_F(Verify, NamesANewFileStillInTheOldLayout) {
    const DataFileKind& group = group_file();
    const DataFileKind& area = area_file();
    const DataFileKind& node = node_file();
    struct Case {
        const char* what;
        std::function<void(const std::string& old_dir, const std::string& new_dir)> change;
        const char* reported;
    };
    const Case cases[] = {
        {"the old file copied unchanged",
         [&](auto& from, auto& to) {
             fs::copy_file(path_of(from, group), path_of(to, group), fs::copy_options::overwrite_existing);
         },
         "GRPFILE.VDX: the new file is byte for byte the old one: still in the old layout, never converted\n"},
        {"194 old records, also 199 new ones in size",
         [&](auto& from, auto& to) {
             const std::vector<std::uint8_t> file = samples::sample_file(node, 194, 3);
             ASSERT_EQ(file.size() % node.new_record_size, 0u);
             samples::write_file(path_of(from, node), file);
             samples::write_file(path_of(to, node), file);
         },
         "NODEFILE.VDX: the new file is byte for byte the old one: still in the old layout, never converted\n"},
        {"old records, not the old file's",
         [&](auto& from, auto& to) {
             fs::copy_file(path_of(from, area), path_of(to, area), fs::copy_options::overwrite_existing);
             flip(path_of(to, area), 100);
         },
         "FAREAS.VDX: the new file's 17773 bytes are 7 records of 2539 bytes, not a whole number of 2535-byte "
         "records: still in the old layout, never converted\n"},
        {"one old record",
         [&](auto&, auto& to) { samples::write_file(path_of(to, group), samples::sample_file(group, 1, 5)); },
         "GRPFILE.VDX: the new file's 2565 bytes are 1 record of 2565 bytes, not a whole number of 2561-byte "
         "records: still in the old layout, never converted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        fs::copy(old_copy(), scratch.file("old"));
        fs::copy(new_copy(), scratch.file("new"));
        c.change(scratch.file("old"), scratch.file("new"));
        const auto run = verify({scratch.file("old"), scratch.file("new")});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.out.find(c.reported), std::string::npos) << run.out;
    }
    // Empty files on both sides are the same bytes, and a migration of no records.
    for (const DataFileKind& kind : data_file_kinds()) {
        samples::write_file(path_of(old_copy(), kind), {});
        samples::write_file(path_of(new_copy(), kind), {});
    }
    const auto run = verify({old_copy(), new_copy()});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out,
              "GRPFILE.VDX: 0 records checked, all match\n"
              "FAREAS.VDX: 0 records checked, all match\n"
              "NODEFILE.VDX: 0 records checked, all match\n");
}

// A file that cannot be read leaves its own verdict open, so it ends the run with 2, but
// a mismatch in another file is decided and outweighs it.
TEST_F(Verify, AMismatchOutweighsAFileThatCannotBeRead) {
    ::chmod(path_of(new_copy(), node_file()).c_str(), 0);
    // Root reads anything; an ordinary user meets the refusal.
    const auto run_verify = [&] {
        test::ProcessOptions options;
        if (test::running_as_root()) options.run_as_uid = test::kNobodyUid;
        return test::run_process(RECONV_VERIFY_PATH, {old_copy(), new_copy()}, options);
    };
    const auto unreadable = run_verify();
    EXPECT_EQ(unreadable.exit_status, 2) << unreadable.out;
    EXPECT_NE(unreadable.out.find("NODEFILE.VDX: cannot read " + path_of(new_copy(), node_file())), std::string::npos)
        << unreadable.out;
    EXPECT_NE(unreadable.out.find("GRPFILE.VDX: 5 records checked, all match"), std::string::npos) << unreadable.out;

    flip(path_of(new_copy(), group_file()), 1);
    const auto both = run_verify();
    EXPECT_EQ(both.exit_status, 1) << both.out;
    EXPECT_NE(both.out.find("GRPFILE.VDX: record 1 of 5 differs"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("NODEFILE.VDX: cannot read"), std::string::npos) << both.out;
}

// Run by root over a migrated directory that another account owns: a link that account
// plants under a data file's name is followed only as the programs follow one (its owner
// the account running or the owner of what it leads to), so a root-only file behind it is
// never read, and not one of its bytes reaches a line. The account's link to its own file
// is checked as the file itself.
TEST_F(Verify, NeverReadsWhatAnotherAccountsLinkLeadsTo) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to check on another account's behalf";
    const DataFileKind& group = group_file();
    const std::string secret = "root-only secret 4711";
    // The migrated file with the secret in its first string field that can hold it: a
    // mismatch line would quote it.
    std::vector<std::uint8_t> bytes = test::read_bytes(path_of(new_copy(), group));
    const auto field = std::find_if(group.fields.begin(), group.fields.end(), [&](const Field& f) {
        return f.kind == FieldKind::string && string_capacity(f) >= secret.size();
    });
    ASSERT_NE(field, group.fields.end());
    bytes.at(field->new_offset) = static_cast<std::uint8_t>(secret.size());
    std::copy(secret.begin(), secret.end(), bytes.begin() + field->new_offset + 1);

    const std::string root_only = copy_.file("root-only");
    const std::string elsewhere = copy_.file("elsewhere");
    for (const std::string& dir : {root_only, elsewhere}) fs::create_directory(dir);
    ::chmod(root_only.c_str(), 0700);
    samples::write_file(root_only + "/groups", bytes);
    fs::copy_file(path_of(new_copy(), group), elsewhere + "/groups");
    const auto account_owns = [](const std::string& path) {
        ::lchown(path.c_str(), test::kNobodyUid, test::kNobodyUid);
    };
    account_owns(new_copy());
    account_owns(elsewhere);
    account_owns(elsewhere + "/groups");
    for (const auto& entry : fs::directory_iterator(new_copy())) account_owns(entry.path());

    const std::string planted = path_of(new_copy(), group);
    const auto link_to = [&](const std::string& target) {
        return [&, target] { fs::create_symlink(target, planted); };
    };
    const std::string refused = "GRPFILE.VDX: cannot read " + planted + " (error 5: access denied)";
    struct Row {
        const char* what;
        std::function<void()> plant;
        int status;
        std::string group_line;
    };
    const Row rows[] = {
        {"a link to a root-only file", link_to(root_only + "/groups"), 2, refused},
        {"a link to a device", link_to("/dev/zero"), 2, refused},
        {"a FIFO, never opened", [&] { ::mkfifo(planted.c_str(), 0666); }, 2, refused},
        {"the account's link to its own file", link_to(elsewhere + "/groups"), 0,
         "GRPFILE.VDX: 5 records checked, all match"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(planted);
        row.plant();
        account_owns(planted);
        test::ProcessOptions options;
        options.alarm_seconds = 60;  // a FIFO opened would wait for ever
        const auto run = test::run_process(RECONV_VERIFY_PATH, {old_copy(), new_copy()}, options);
        EXPECT_EQ(run.exit_status, row.status) << run.out;
        EXPECT_EQ(run.out, row.group_line +
                               "\nFAREAS.VDX: 7 records checked, all match\n"
                               "NODEFILE.VDX: 9 records checked, all match\n");
        EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    }
}

// A directory given through another account's link is walked as the programs walk the
// data directory's way: refused before anything is read, whatever lies behind the link,
// so that no byte of a directory of that account's choosing reaches a line. The
// account's link to its own copy, which it may reach, is followed.
TEST_F(Verify, ADirectoryThroughAnotherAccountsLinkIsNeverRead) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to give the link another owner";
    ::chmod(copy_.path().c_str(), 0755);
    const std::string link = copy_.file("through");
    for (const bool owners_copy : {false, true}) {
        SCOPED_TRACE(owners_copy ? "the account's own copy" : "root's copy");
        fs::remove(link);
        fs::create_directory_symlink(new_copy(), link);
        ::lchown(link.c_str(), test::kNobodyUid, test::kNobodyUid);
        ::lchown(new_copy().c_str(), owners_copy ? test::kNobodyUid : 0, owners_copy ? test::kNobodyUid : 0);
        const auto run = verify({old_copy(), link});
        if (owners_copy) {
            EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
            continue;
        }
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "reconv-verify: '" + link + "/': the link '" + link + "' is another account's, not followed\n");
    }
}

TEST_F(Verify, UsageErrorsEndWithStatusTwo) {
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {old_copy()},
                                                         {old_copy(), new_copy(), new_copy()},
                                                         {old_copy(), copy_.file("nowhere")},
                                                         {path_of(old_copy(), group_file()), new_copy()}};
    for (const auto& arguments : wrong) {
        const auto run = verify(arguments);
        EXPECT_EQ(run.exit_status, 2) << arguments.size();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    const auto help = verify({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind("Usage: reconv-verify [--] OLD_DIR NEW_DIR\n", 0), 0u);
    EXPECT_TRUE(verify({"--version"}).out.starts_with("reconv-verify (reconv) " RECONV_VERSION "\nCopyright (C) "));
}

TEST_F(Verify, DirectoriesWithoutDataFilesDoNotPass) {
    test::TempDir empty_old, empty_new;
    const auto run = verify({empty_old.path(), empty_new.path()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.out.find("GRPFILE.VDX: in neither directory"), std::string::npos) << run.out;
    // One file absent from both sides is no mismatch when the others are there.
    fs::remove(path_of(old_copy(), node_file()));
    fs::remove(path_of(new_copy(), node_file()));
    EXPECT_EQ(verify({old_copy(), new_copy()}).exit_status, 0);
}

}  // namespace
}  // namespace reconv
