// reconv1 as a process over real installations in scratch directories.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "numbers/number_writer.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/record_fields.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using test::ProcessResult;
using test::TempDir;
namespace fs = std::filesystem;

// Runs the reconv1 program as a child process on sample data files and checks its exit status, its
// two output streams and the value files it leaves behind. The fixture writes three data files
// into a scratch directory and keeps their bytes; scan() then starts the program, by default with
// VELDOR naming that directory. Tests that need a damaged installation change it between SetUp and
// scan(). A data file that is missing, malformed or refused costs only its own value file and
// leaves the exit status at 0, while a value file that cannot be created or written ends the run
// with the error number as exit status.
const std::string& kBanner = test::kScannerBanner;

// The value file that a data file's records call for, line by line.
std::string expected_values(const DataFileKind& kind, const std::vector<std::uint8_t>& file) {
    std::string text;
    // The bound admits whole records only, so a remainder shorter than a record adds no line and
    // an empty file gives an empty text.
    for (std::size_t at = 0; at + kind.old_record_size <= file.size(); at += kind.old_record_size) {
        const std::span<const std::uint8_t> record(file.data() + at, kind.old_record_size);
        for (std::size_t column = 0; column < kind.columns; ++column) {
            if (column > 0) text += ',';
            text += number_text(samples::get_decimal(record, kind, column));
        }
        text += "\r\n";
    }
    return text;
}

// GoogleTest builds a new fixture for each test, so the changes one test makes to its installation
// never reach another.
class ScannerTest : public testing::Test {
protected:
    void SetUp() override {
        // The mode is set by a separate chmod because the umask cuts the one the directory is
        // created with; a child running as another user must be able to create value files here.
        fs::create_directory(data_dir());
        ::chmod(data_dir().c_str(), 0777);
        // The counts differ so that a value file made from the wrong data file would have the
        // wrong number of lines.
        const std::size_t counts[] = {3, 5, 7};
        for (std::size_t i = 0; i < 3; ++i) {
            const DataFileKind& kind = data_file_kinds()[i];
            files_[i] = samples::sample_file(kind, counts[i], 17);
            samples::write_file(path(kind.data_name), files_[i]);
        }
    }

    std::string data_dir() const { return root_.file("data"); }
    std::string path(std::string_view name) const { return data_dir() + "/" + std::string(name); }

    // Takes the options by value and fills in only what is empty. A test that wants VELDOR unset
    // must therefore pass some other variable, since an empty environment gets VELDOR added.
    ProcessResult scan(test::ProcessOptions options = {}) const {
        if (options.environment.empty()) options.environment = {{"VELDOR", data_dir()}};
        // The default working directory is the parent of the data directory, so the files are
        // found through VELDOR and not by way of the current directory.
        if (options.working_directory.empty()) options.working_directory = root_.path();
        return test::run_process(RECONV1_PATH, {}, options);
    }

    static std::string scanned(const DataFileKind& kind) {
        return std::string(kind.data_name) + " scanned correctly\n";
    }

    TempDir root_;
    // The bytes as SetUp wrote them, in the order of data_file_kinds(): index 1 is the area file.
    // They are not updated when a test rewrites a file on disk.
    std::vector<std::uint8_t> files_[3];
};

TEST_F(ScannerTest, ScansAllThreeFilesByteForByte) {
    const ProcessResult run = scan();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kBanner + scanned(group_file()) + scanned(area_file()) + scanned(node_file()));
    for (std::size_t i = 0; i < 3; ++i) {
        const DataFileKind& kind = data_file_kinds()[i];
        EXPECT_EQ(test::read_text(path(kind.value_name)), expected_values(kind, files_[i])) << kind.value_name;
        EXPECT_EQ(test::read_bytes(path(kind.data_name)), files_[i]) << "the data file is only read";
    }

    // A second run replaces the value files with the same bytes.
    const std::string first = test::read_text(path("NODEFILE.TXT"));
    EXPECT_EQ(scan().exit_status, 0);
    EXPECT_EQ(test::read_text(path("NODEFILE.TXT")), first);
}

TEST_F(ScannerTest, WritesTheValuesAsTextWithTwoDecimals) {
    std::vector<std::uint8_t> node = samples::sample_file(node_file(), 2, 3);
    // Rounding works on the stored double. -0.125 is an exact tie and goes away from zero to
    // -0.13; 2.675 is stored slightly below its decimal value and gives 2.67, while 999.995 is
    // stored slightly above and gives 1000.00. Negative zero keeps its sign, and 1e36 takes the
    // exponent form with a leading space, where -1e20 is still written out in full.
    const double values[2][5] = {{1.5, -0.125, 0.0, 1234.5678, 0.004}, {-0.0, 999.995, 2.675, 1e36, -1e20}};
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 5; ++c)
            samples::set_decimal(std::span(node).subspan(r * node_file().old_record_size, node_file().old_record_size),
                                 node_file(), c, values[r][c]);
    samples::write_file(path("NODEFILE.VDX"), node);
    ASSERT_EQ(scan().exit_status, 0);
    EXPECT_EQ(test::read_text(path("NODEFILE.TXT")),
              "1.50,-0.13,0.00,1234.57,0.00\r\n"
              "-0.00,1000.00,2.67, 1.00000000000000004E+0036,-100000000000000000000.00\r\n");
}

TEST_F(ScannerTest, ReportsEachFileProblemAndGoesOn) {
    fs::remove(path("GRPFILE.VDX"));
    // One byte more than whole records: refused, and an older value file stays as it was.
    auto area = files_[1];
    // The size is now no multiple of the record size, which is enough to have the whole file
    // refused, its five good records included.
    area.push_back(0);
    samples::write_file(path("FAREAS.VDX"), area);
    test::write_text(path("FAREAS.TXT"), "old\r\n");
    // Zero bytes are zero whole records, so this file counts as scanned correctly and still gets a
    // value file.
    samples::write_file(path("NODEFILE.VDX"), {});

    const ProcessResult run = scan();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kBanner + "Unable to find " + data_dir() + "/GRPFILE.VDX\n" + data_dir() +
                           "/FAREAS.VDX format incorrect\n" + scanned(node_file()));
    EXPECT_FALSE(test::file_exists(path("GRPFILE.TXT")));
    EXPECT_EQ(test::read_text(path("FAREAS.TXT")), "old\r\n");
    EXPECT_TRUE(test::file_exists(path("NODEFILE.TXT")));
    EXPECT_EQ(test::read_bytes(path("NODEFILE.TXT")).size(), 0u);  // no records, no lines
}

TEST_F(ScannerTest, DirectoryOfTheDataFileNameIsNotFound) {
    // The sample file has to go first, as a directory cannot be created under a name that a file
    // holds.
    fs::remove(path("GRPFILE.VDX"));
    fs::create_directory(path("GRPFILE.VDX"));
    const ProcessResult run = scan();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kBanner + "Unable to find " + data_dir() + "/GRPFILE.VDX\n" + scanned(area_file()) +
                           scanned(node_file()));
}

TEST_F(ScannerTest, NoDataFilesAnywhere) {
    for (const DataFileKind& kind : data_file_kinds()) fs::remove(path(kind.data_name));
    const ProcessResult run = scan();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    std::string expected = kBanner;
    for (const DataFileKind& kind : data_file_kinds())
        expected += "Unable to find " + data_dir() + "/" + std::string(kind.data_name) + "\n";
    EXPECT_EQ(run.out, expected);
}

TEST_F(ScannerTest, ReadOnlyDataFileIsPassedOverWithItsReason) {
    // This text must survive the run, which shows that a refused data file leaves the older value
    // file untouched.
    test::write_text(path("GRPFILE.TXT"), "from an earlier run\r\n");
    test::ProcessOptions options;
    ::chmod(path("GRPFILE.VDX").c_str(), 0444);
    // The other two data files are opened to everyone so that the read-only one alone is refused.
    // The old GRPFILE.TXT is made writable too, so its unchanged text cannot be put down to its
    // own permissions.
    if (test::running_as_root()) {
        // Root opens anything; an ordinary user meets the refusal.
        for (const DataFileKind& kind : data_file_kinds())
            if (kind.data_name != group_file().data_name) ::chmod(path(kind.data_name).c_str(), 0666);
        ::chmod(path("GRPFILE.TXT").c_str(), 0666);
        options.run_as_uid = test::kNobodyUid;
    }
    const ProcessResult run = scan(options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              kBanner + "GRPFILE.VDX cannot be opened for reading and writing (error 5: access denied), passed over\n" +
                  scanned(area_file()) + scanned(node_file()));
    EXPECT_EQ(test::read_text(path("GRPFILE.TXT")), "from an earlier run\r\n");
}

TEST_F(ScannerTest, RefusedValueFileEndsTheProgramWithItsError) {
    fs::create_directory(path("GRPFILE.TXT"));  // cannot be created as a file: access denied
    const ProcessResult run = scan();
    EXPECT_EQ(run.exit_status, 5);
    // The address in the message is matched only as eight hexadecimal digits, because its value is
    // not fixed. This line ends in CR LF, unlike the console lines on standard output.
    EXPECT_TRUE(
        testing::internal::RE::FullMatch(run.err, testing::internal::RE("Runtime error 5 at [0-9A-F]{8}\\.\r\n")))
        << run.err;
    EXPECT_EQ(run.out, kBanner + "creating GRPFILE.TXT failed (error 5: access denied)\n");
    EXPECT_FALSE(test::file_exists(path("FAREAS.TXT"))) << "later files are not scanned";
}

TEST_F(ScannerTest, FullDiskEndsTheProgramWith144) {
    test::ProcessOptions options;
    options.file_size_limit = 0;  // no file may grow: the host refuses the first block as a full disk would
    const ProcessResult run = scan(options);
    EXPECT_EQ(run.exit_status, 144);
    EXPECT_TRUE(
        testing::internal::RE::FullMatch(run.err, testing::internal::RE("Runtime error 144 at [0-9A-F]{8}\\.\r\n")))
        << run.err;
    EXPECT_EQ(run.out, kBanner +
                           "writing GRPFILE.TXT failed (error 144: a file size limit is reached); GRPFILE.TXT, "
                           "incomplete, is written anew by the next run\n");
    // The value file was created before the first write failed, so it exists but holds nothing.
    EXPECT_EQ(test::read_text(path("GRPFILE.TXT")), "");
    EXPECT_FALSE(test::file_exists(path("FAREAS.TXT"))) << "later files are not scanned";
}

TEST_F(ScannerTest, FindsTheDataInTheCurrentDirectory) {
    test::ProcessOptions options;
    // A non-empty environment without VELDOR keeps scan() from adding it, which leaves the current
    // directory as the place to find the data.
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    options.working_directory = data_dir();
    const ProcessResult run = scan(options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kBanner + scanned(group_file()) + scanned(area_file()) + scanned(node_file()));
}

TEST_F(ScannerTest, FallsBackToTheProgramDirectory) {
    // A copy of the program in a directory of its own, started from an empty directory.
    const std::string bin = root_.file("bin");
    fs::create_directory(bin);
    // Neither this directory nor the program's own holds data files, so the path in each "Unable
    // to find" line reveals which directory the program settled on.
    fs::create_directory(root_.file("empty"));
    fs::copy_file(RECONV1_PATH, bin + "/reconv1");
    test::ProcessOptions options;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    options.working_directory = root_.file("empty");
    // Started directly because scan() always runs the program at RECONV1_PATH, whose directory is
    // not the one under test.
    const ProcessResult run = test::run_process(bin + "/reconv1", {}, options);
    EXPECT_EQ(run.exit_status, 0);
    std::string expected = kBanner;
    for (const DataFileKind& kind : data_file_kinds())
        expected += "Unable to find " + bin + "/" + std::string(kind.data_name) + "\n";
    EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace reconv
