// reconv2 as a process over real installations in scratch directories: one table of
// scenarios, each with the console lines, exit status and files it must leave.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "numbers/real6.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using test::ProcessResult;
namespace fs = std::filesystem;

// A table of scenarios drives one parameterized test: it builds three data files with matching
// value files, lets the row spoil something, runs the converter as a child process and compares
// console, exit status and files. Installation carries the bytes and texts written at set-up
// through to the checks, which is how "unchanged" can be told afterwards. A row's prepare step
// therefore runs after the whole set-up and before the process, and its check runs last. A
// separate test runs the scanner once and the converter twice, to show that a second conversion
// alters nothing.
const std::string& kBanner = test::kConverterBanner;

// Records per file, in the order of data_file_kinds(): group, area, node. The counts differ, so
// mixing up two files shows as a wrong size. The full-disk row relies on the area file having more
// than 4.
constexpr std::size_t kRecords[3] = {3, 5, 7};

// What the test put on disk, kept as the baseline for the checks. A prepare step that changes a
// data file on purpose must change old_files with it if the check calls data_unchanged.
struct Installation {
    test::TempDir root;
    std::vector<std::uint8_t> old_files[3];
    std::string values[3];

    std::string dir() const { return root.file("data"); }
    std::string path(std::string_view name) const { return dir() + "/" + std::string(name); }
    // Picks the name by a member of DataFileKind: path(0, &DataFileKind::temp_name) ends in
    // /GRPFILE.TMP.
    std::string path(std::size_t file, std::string_view DataFileKind::*name) const {
        return path(data_file_kinds()[file].*name);
    }
    // Keeps the text in memory in step with the disk, because expect_converted compares the value
    // file with values[file] after the run.
    void write_values(std::size_t file, std::string text) {
        values[file] = std::move(text);
        test::write_text(path(file, &DataFileKind::value_name), values[file]);
    }
    // Decimal value `column` of new record `record` in file `file`, decoded.
    double new_value(std::size_t file, std::size_t record, std::size_t column) const {
        const DataFileKind& kind = data_file_kinds()[file];
        const auto bytes = test::read_bytes(path(kind.data_name));
        EXPECT_GE(bytes.size(), (record + 1) * kind.new_record_size);
        // EXPECT_GE does not stop the function, so this return keeps the read below inside the
        // buffer. No expected value equals -999, since those all end in .25.
        if (bytes.size() < (record + 1) * kind.new_record_size) return -999;
        return real6_to_double(bytes.data() + record * kind.new_record_size + kind.new_decimal_offsets[column]);
    }
    bool data_unchanged(std::size_t file) const {
        return test::read_bytes(path(file, &DataFileKind::data_name)) == old_files[file];
    }
};

// One row of the table. A null prepare leaves the installation as set up, and a null check leaves
// only the console and status to compare.
struct Scenario {
    // Also compared as text in the test body, where one row is skipped by its name; renaming that
    // row means changing the comparison too.
    const char* name;
    std::function<void(Installation&)> prepare;
    // Console lines behind the banner, "@" standing for the data directory.
    std::vector<std::string> lines;
    // Decides what standard error must hold as well: nothing for 0, a runtime error line with this
    // number otherwise.
    int exit_status;
    std::function<void(const Installation&)> check;
    bool as_other_user = false;                              // needs root to drop to another user
    std::optional<unsigned long long> file_size_limit = {};  // bytes any file may grow to: a full disk
};

// A failing row is reported by its name.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

std::string converted(std::size_t file) {
    return std::string(data_file_kinds()[file].data_name) + " successfully converted";
}
// Must stay above kScenarios: objects in one file are initialized in order of definition, and the
// rows copy this vector.
const std::vector<std::string> kAllConverted = {converted(0), converted(1), converted(2)};

// Value-file text whose record r holds, in column c, (r + 1) * 10 + c + 0.25 and its negative.
std::string numbered_values(std::size_t file) {
    std::string text;
    for (std::size_t r = 0; r < kRecords[file]; ++r) {
        for (std::size_t c = 0; c < data_file_kinds()[file].columns; ++c) {
            if (c > 0) text += ',';
            // Odd columns are negative, so a lost sign or swapped neighbours show. Record 1 of a
            // two-column file reads "20.25,-21.25".
            text += (c % 2 ? "-" : "") + std::to_string((r + 1) * 10 + c) + ".25";
        }
        // The last line needs its CR LF too; the converter refuses lines ended by LF alone, as a
        // row below shows.
        text += "\r\n";
    }
    return text;
}

// Looks at the size of the new data file, not its contents; the first scenario decodes the values.
void expect_converted(const Installation& inst, std::size_t file) {
    const DataFileKind& kind = data_file_kinds()[file];
    EXPECT_EQ(test::read_bytes(inst.path(kind.data_name)).size(), kRecords[file] * kind.new_record_size);
    EXPECT_FALSE(test::file_exists(inst.path(kind.temp_name)));
    EXPECT_EQ(test::read_text(inst.path(kind.value_name)), inst.values[file]) << "value files stay as they were";
}

// For files refused before a temporary file is left behind. Rows in which one does stay use
// data_unchanged and temp_size instead.
void expect_untouched(const Installation& inst, std::size_t file) {
    EXPECT_TRUE(inst.data_unchanged(file));
    EXPECT_FALSE(test::file_exists(inst.path(file, &DataFileKind::temp_name)));
}

// Tells how far a conversion got: 0 means the file was opened and emptied, and a multiple of
// new_record_size counts the records written.
std::size_t temp_size(const Installation& inst, std::size_t file) {
    return test::read_bytes(inst.path(file, &DataFileKind::temp_name)).size();
}

// Files are handled in the order group, area, node. With status 0 a refused file is passed over
// and the others still convert; with 205, 144 or 5 the run stops there, so no line follows the
// failure and later files must be unchanged.
const Scenario kScenarios[] = {
    {"all three converted", nullptr, kAllConverted, 0,
     [](const Installation& inst) {
         for (std::size_t f = 0; f < 3; ++f) {
             expect_converted(inst, f);
             for (std::size_t r = 0; r < kRecords[f]; ++r)
                 for (std::size_t c = 0; c < data_file_kinds()[f].columns; ++c) {
                     // The same formula as numbered_values: record 2, column 1 gives 31.25,
                     // expected as -31.25. Quarters are exact in binary, so the comparison needs
                     // no tolerance.
                     const double magnitude = static_cast<double>((r + 1) * 10 + c) + 0.25;
                     EXPECT_EQ(inst.new_value(f, r, c), c % 2 ? -magnitude : magnitude);
                 }
         }
     }},
    {"empty data file",
     [](Installation& inst) {
         samples::write_file(inst.path("FAREAS.VDX"), {});
         // No records need no lines; the numbered text from the set-up would be too long for an
         // empty data file.
         inst.write_values(1, "");
     },
     kAllConverted, 0,
     [](const Installation& inst) {
         EXPECT_EQ(test::read_bytes(inst.path("FAREAS.VDX")).size(), 0u);
         EXPECT_FALSE(test::file_exists(inst.path("FAREAS.TMP")));
     }},
    {"size one byte off",
     [](Installation& inst) {
         // The baseline grows first and is then written out, so data_unchanged compares with the
         // odd-sized file and not with the sample.
         inst.old_files[0].push_back(7);
         samples::write_file(inst.path("GRPFILE.VDX"), inst.old_files[0]);
     },
     {"@GRPFILE.VDX format incorrect", converted(1), converted(2)},
     0,
     [](const Installation& inst) { expect_untouched(inst, 0); }},
    {"data file missing",
     [](Installation& inst) { fs::remove(inst.path("NODEFILE.VDX")); },
     {converted(0), converted(1), "Unable to find @NODEFILE.VDX"},
     0,
     [](const Installation& inst) { EXPECT_FALSE(test::file_exists(inst.path("NODEFILE.TMP"))); }},
    {"no data file at all: the real run ends normally, as the scanner does",
     [](Installation& inst) {
         for (const DataFileKind& kind : data_file_kinds()) fs::remove(inst.path(kind.data_name));
     },
     {"Unable to find @GRPFILE.VDX", "Unable to find @FAREAS.VDX", "Unable to find @NODEFILE.VDX"},
     0,
     nullptr},
    {"value file missing",
     [](Installation& inst) { fs::remove(inst.path("GRPFILE.TXT")); },
     {"Unable to find GRPFILE.TXT, run RECONV1", converted(1), converted(2)},
     0,
     [](const Installation& inst) {
         EXPECT_TRUE(inst.data_unchanged(0));
         // Unlike a value file that does not fit, a missing one leaves an empty temporary file
         // behind.
         EXPECT_TRUE(test::file_exists(inst.path("GRPFILE.TMP")));
         EXPECT_EQ(temp_size(inst, 0), 0u);
         expect_converted(inst, 1);
     }},
    {"value file is a directory",
     [](Installation& inst) {
         // The name still exists but is no readable file; the converter must report it just as it
         // reports a missing one.
         fs::remove(inst.path("FAREAS.TXT"));
         fs::create_directory(inst.path("FAREAS.TXT"));
     },
     {converted(0), "Unable to find FAREAS.TXT, run RECONV1", converted(2)},
     0,
     [](const Installation& inst) { EXPECT_TRUE(inst.data_unchanged(1)); }},
    {"earlier temporary file is emptied when an open fails",
     [](Installation& inst) {
         fs::remove(inst.path("NODEFILE.TXT"));
         // Nine bytes from a supposed earlier run. The check wants size 0, so they must go even
         // though nothing is converted.
         test::write_text(inst.path("NODEFILE.TMP"), "left over");
     },
     {converted(0), converted(1), "Unable to find NODEFILE.TXT, run RECONV1"},
     0,
     [](const Installation& inst) { EXPECT_EQ(temp_size(inst, 2), 0u); }},
    // A value file that does not fit its data file is never used: the data file stays as
    // it was, no temporary file is left, and one line tells why.
    {"value file shorter than the data file",
     [](Installation& inst) { inst.write_values(0, "1.00,2.00\r\n"); },
     {"GRPFILE.TXT ends after 1 line for 3 records; run RECONV1 to write the whole file anew (an edited one is kept as "
      "GRPFILE.TXT.edited)",
      converted(1), converted(2)},
     0,
     [](const Installation& inst) {
         expect_untouched(inst, 0);
         expect_converted(inst, 1);
     }},
    {"value file longer than the data file",
     [](Installation& inst) { inst.write_values(0, numbered_values(0) + "9.00,9.00\r\n8.00,8.00\r\n"); },
     {"GRPFILE.TXT holds more lines than the 3 records; remove the lines behind line 3, or "
      "run RECONV1 to write the whole file anew (an edited one is kept as GRPFILE.TXT.edited)",
      converted(1), converted(2)},
     0,
     [](const Installation& inst) { expect_untouched(inst, 0); }},
    {"lines ended by LF alone do not fit",
     [](Installation& inst) { inst.write_values(0, "1.50,2.50\n3.50,4.50\n5.50,6.50\n"); },
     {"GRPFILE.TXT ends its lines in LF alone from line 1 on; save it with CR LF line ends, or run "
      "RECONV1 to write the whole file anew (an edited one is kept as GRPFILE.TXT.edited)",
      converted(1), converted(2)},
     0,
     [](const Installation& inst) { expect_untouched(inst, 0); }},
    {"an end-of-file mark inside a line does not fit",
     [](Installation& inst) { inst.write_values(0, "1.00,2.00\r\n3.00,4\x1A.00\r\n5.00,6.00\r\n"); },
     {"GRPFILE.TXT line 2 does not end in CR LF; correct the line, or run RECONV1 to write the whole "
      "file anew (an edited one is kept as GRPFILE.TXT.edited)",
      converted(1), converted(2)},
     0,
     [](const Installation& inst) { expect_untouched(inst, 0); }},
    // An empty piece is not a number, and a line with too few or too many values is told
    // as such: the file is not used (each form on its own in test_value_file_fit.cpp).
    {"lines with a leading comma, no comma or too many commas do not fit",
     [](Installation& inst) { inst.write_values(0, ",7.00\r\n5.00\r\n1.00,2.00,3.00\r\n"); },
     {"GRPFILE.TXT line 1 value 1 is not a number; correct the line, or run RECONV1 to write the whole file "
      "anew (an edited one is kept as GRPFILE.TXT.edited)",
      converted(1), converted(2)},
     0,
     [](const Installation& inst) { expect_untouched(inst, 0); }},
    {"a value too large for a 6-byte real",
     [](Installation& inst) {
         inst.write_values(2, "1.00,2.00,3.00,4.00,5.00\r\n1.00,1" + std::string(39, '0') + ",3.00,4.00,5.00\r\n");
     },
     {converted(0), converted(1),
      "NODEFILE.TXT line 2 value 2 is too large for a 6-byte real, NODEFILE.VDX left as it was; NODEFILE.TMP, "
      "incomplete, is removed by the next run"},
     205,
     [](const Installation& inst) {
         EXPECT_TRUE(inst.data_unchanged(2));
         EXPECT_EQ(temp_size(inst, 2), node_file().new_record_size) << "the record before it is there";
     }},
    // The disk fills at a record's edge of the area file's temporary file: the group file
    // is done, and the area and node files stay as they were.
    {"temporary file on a full disk",
     nullptr,
     {converted(0),
      "writing FAREAS.TMP failed (error 144: a file size limit is reached), FAREAS.VDX left as it was; FAREAS.TMP, "
      "incomplete, is removed by the next run"},
     144,
     [](const Installation& inst) {
         // The limit holds for each file separately. The three group records fit within it, while
         // the area file needs five records and has room for four, so its fifth fails.
         expect_converted(inst, 0);
         EXPECT_TRUE(inst.data_unchanged(1));
         EXPECT_EQ(temp_size(inst, 1), 4 * area_file().new_record_size) << "everything the host took stays";
         EXPECT_TRUE(inst.data_unchanged(2));
     },
     false,
     4 * area_file().new_record_size},
    {"read-only data file",
     [](Installation& inst) { ::chmod(inst.path("GRPFILE.VDX").c_str(), 0444); },
     {"GRPFILE.VDX cannot be opened for reading and writing (error 5: access denied), passed over", converted(1),
      converted(2)},
     0,
     [](const Installation& inst) {
         EXPECT_TRUE(inst.data_unchanged(0));
         EXPECT_EQ(temp_size(inst, 0), 0u);
     },
     true},
    // The scanner, run again, would pass the data file over too: its own line says why.
    {"value file missing and a read-only data file",
     [](Installation& inst) {
         // Both faults are on the same file, and two lines are expected for it: the value file's
         // first, then the data file's.
         fs::remove(inst.path("GRPFILE.TXT"));
         ::chmod(inst.path("GRPFILE.VDX").c_str(), 0444);
     },
     {"Unable to find GRPFILE.TXT, run RECONV1",
      "GRPFILE.VDX cannot be opened for reading and writing (error 5: access denied), passed over", converted(1),
      converted(2)},
     0,
     [](const Installation& inst) { EXPECT_TRUE(inst.data_unchanged(0)); },
     true},
    {"replacing the data file is refused",
     [](Installation& inst) {
         // A sticky directory lets another user write the file but not replace it.
         ::chmod(inst.dir().c_str(), 01777);
         ::chmod(inst.path("GRPFILE.VDX").c_str(), 0666);
     },
     {"renaming GRPFILE.TMP failed (error 5: access denied), GRPFILE.VDX left as it was; GRPFILE.TMP, complete "
      "but not in place, is removed by the next run"},
     5,
     [](const Installation& inst) {
         EXPECT_TRUE(inst.data_unchanged(0));
         EXPECT_EQ(temp_size(inst, 0), 3 * group_file().new_record_size) << "the new data is complete";
         // The area file could have been converted, but the run ends at the refused rename and
         // never reaches it.
         EXPECT_TRUE(inst.data_unchanged(1));
     },
     true},
};

class ConverterScenario : public testing::TestWithParam<Scenario> {};

TEST_P(ConverterScenario, LeavesWhatItMust) {
    const Scenario& scenario = GetParam();
    const bool other_user = scenario.as_other_user;
    // The read-only rows work without root, because mode 0444 binds the file's owner too. The
    // sticky directory does not: an owner may still replace his own file there, so that row needs
    // a different user.
    if (other_user && !test::running_as_root() && std::string(scenario.name) == "replacing the data file is refused")
        GTEST_SKIP() << "needs a second user, which only root can become";

    Installation inst;
    fs::create_directory(inst.dir());
    ::chmod(inst.dir().c_str(), 0777);
    for (std::size_t f = 0; f < 3; ++f) {
        const DataFileKind& kind = data_file_kinds()[f];
        inst.old_files[f] = samples::sample_file(kind, kRecords[f], 5);
        samples::write_file(inst.path(kind.data_name), inst.old_files[f]);
        inst.write_values(f, numbered_values(f));
        // Lets the other user read and write what this process created, whatever the umask was.
        if (other_user) {
            ::chmod(inst.path(kind.data_name).c_str(), 0666);
            ::chmod(inst.path(kind.value_name).c_str(), 0644);
        }
    }
    // Has to follow the loop above, which would otherwise overwrite the row's files and reset its
    // modes.
    if (scenario.prepare) scenario.prepare(inst);

    test::ProcessOptions options;
    options.environment = {{"VELDOR", inst.dir()}};
    // The parent of the data directory, so files are found through VELDOR and not by chance in the
    // working directory.
    options.working_directory = inst.root.path();
    // Only root can switch users; run by anyone else, the converter keeps the caller's identity.
    if (other_user && test::running_as_root()) options.run_as_uid = test::kNobodyUid;
    options.file_size_limit = scenario.file_size_limit;
    const ProcessResult run = test::run_process(RECONV2_PATH, {}, options);

    std::string expected = kBanner;
    for (std::string line : scenario.lines) {
        // Replaces the first "@" only, so a line may hold one: "@NODEFILE.VDX" becomes the full
        // path. The loop takes each line by value because it is edited here.
        if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, inst.dir() + "/");
        expected += line + "\n";
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exit_status, scenario.exit_status);
    if (scenario.exit_status == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        // The address and the TID differ from run to run, so only their form is fixed, while the
        // status must appear as the number itself.
        const std::string pattern =
            "Runtime error " + std::to_string(scenario.exit_status) + " at [0-9A-F]{8} TID=[0-9]+\\.\r\n";
        // FullMatch covers all of standard error, so extra output fails as well. The "{8}" relies
        // on gtest using POSIX regular expressions; its own simple matcher has no such counts.
        EXPECT_TRUE(testing::internal::RE::FullMatch(run.err, testing::internal::RE(pattern))) << run.err;
    }
    // The expectations above do not stop the test, so the files are examined even when the console
    // text was wrong.
    if (scenario.check) scenario.check(inst);
}

// gtest accepts only letters, digits and underscores in these names and refuses duplicates, hence
// a naming function in place of the raw row names.
INSTANTIATE_TEST_SUITE_P(Scenarios, ConverterScenario, testing::ValuesIn(kScenarios), test::row_name<Scenario>);

TEST(ConverterRerun, LeavesFilesItHasConvertedAsTheyAre) {
    test::TempDir root;
    const std::string dir = root.file("data");
    fs::create_directory(dir);
    samples::write_sample_installation(dir, 3, 5, 7);
    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    // Here the scanner writes the value files, not numbered_values. ASSERT ends the test if either
    // first run fails, as the second conversion would then prove nothing.
    ASSERT_EQ(test::run_process(RECONV1_PATH, {}, options).exit_status, 0);
    ASSERT_EQ(test::run_process(RECONV2_PATH, {}, options).exit_status, 0);
    // Taken after the first conversion, so the comparison at the end is with the new layout and
    // not the sample's old one.
    const auto converted_group = test::read_bytes(dir + "/GRPFILE.VDX");

    const ProcessResult again = test::run_process(RECONV2_PATH, {}, options);
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.out, kBanner + "GRPFILE.VDX is in the new layout already, left as it is\n" +
                             "FAREAS.VDX is in the new layout already, left as it is\n" +
                             "NODEFILE.VDX is in the new layout already, left as it is\n");
    EXPECT_EQ(test::read_bytes(dir + "/GRPFILE.VDX"), converted_group);
}

}  // namespace
}  // namespace reconv
