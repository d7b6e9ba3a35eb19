// A migration run a second time over a converted installation changes nothing and tells
// each converted file as in the new layout already, also when the record count makes a
// converted file's size a whole number of old records as well (a multiple of 199 node,
// 2,539 area or 2,565 group records); the dry run counts such files as done.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

Snapshot snapshot(const std::string& dir) {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename()] = test::read_bytes(entry.path());
    return files;
}

test::ProcessResult run(const char* program, const std::string& dir) {
    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    return test::run_process(program, {}, options);
}

std::string banner(const char* step) {
    return std::string(step) == "one" ? test::kScannerBanner : test::kConverterBanner;
}

struct Counts {
    std::size_t groups, areas, nodes;
};

TEST(MigrationRunTwice, ConvertedFilesArePassedOverWhateverTheirSize) {
    // Group and area files of record counts that fit both layouts; node files of both
    // such counts and of one that does not.
    for (const Counts counts : {Counts{2565, 2539, 199}, Counts{0, 0, 398}, Counts{0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(counts.nodes) + " node records");
        test::TempDir dir;
        samples::write_sample_installation(dir.path(), counts.groups, counts.areas, counts.nodes);
        ASSERT_EQ(run(RECONV1_PATH, dir.path()).exit_status, 0);
        ASSERT_EQ(run(RECONV2_PATH, dir.path()).exit_status, 0);
        const Snapshot migrated = snapshot(dir.path());
        EXPECT_EQ(migrated.at("NODEFILE.VDX").size(), counts.nodes * node_file().new_record_size);

        std::string refused;
        for (const DataFileKind& kind : data_file_kinds()) {
            if (kind.data_name != node_file().data_name && counts.groups == 0)
                continue;  // empty files: converted again
            refused += std::string(kind.data_name) + " is in the new layout already, left as it is\n";
        }
        const test::ProcessResult scan = run(RECONV1_PATH, dir.path());
        const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"-n", dir.path()}, {});
        const test::ProcessResult convert = run(RECONV2_PATH, dir.path());
        EXPECT_EQ(scan.exit_status, 0);
        EXPECT_EQ(dry.exit_status, 0) << dry.out;
        EXPECT_TRUE(dry.out.ends_with(refused)) << dry.out;
        EXPECT_EQ(convert.exit_status, 0);
        if (counts.groups != 0) {
            EXPECT_EQ(scan.out, banner("one") + refused);
            EXPECT_EQ(convert.out, banner("two") + refused);
        } else {
            EXPECT_TRUE(scan.out.ends_with(refused)) << scan.out;
            EXPECT_TRUE(convert.out.ends_with(refused)) << convert.out;
        }
        // Not a byte written: the value files of the first run stay as they were.
        EXPECT_TRUE(snapshot(dir.path()) == migrated);
    }
}

TEST(MigrationRunTwice, OldFilesOfSuchSizesStillMigrate) {
    // Old files of 2,561 group, 2,535 area and 194 node records are also whole numbers
    // of new records; with believable contents they are old files all the same.
    test::TempDir dir, backup;
    samples::write_sample_installation(dir.path(), 2561, 2535, 194);
    fs::copy(dir.path(), backup.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const test::ProcessResult scan = run(RECONV1_PATH, dir.path());
    EXPECT_EQ(scan.out, banner("one") +
                            "GRPFILE.VDX scanned correctly\nFAREAS.VDX scanned correctly\n"
                            "NODEFILE.VDX scanned correctly\n");
    const test::ProcessResult convert = run(RECONV2_PATH, dir.path());
    EXPECT_EQ(convert.out, banner("two") +
                               "GRPFILE.VDX successfully converted\nFAREAS.VDX successfully converted\n"
                               "NODEFILE.VDX successfully converted\n");
    const test::ProcessResult verify = test::run_process(RECONV_VERIFY_PATH, {backup.path(), dir.path()}, {});
    EXPECT_EQ(verify.exit_status, 0) << verify.out << verify.err;

    // The one kind of old file such a check passes over: records of zero bytes, where
    // passing it over loses nothing, since nothing is written for it.
    test::TempDir zeros;
    samples::write_file(zeros.file("NODEFILE.VDX"), std::vector<std::uint8_t>(194 * node_file().old_record_size, 0));
    const test::ProcessResult zero_scan = run(RECONV1_PATH, zeros.path());
    EXPECT_TRUE(zero_scan.out.ends_with("NODEFILE.VDX is in the new layout already, left as it is\n")) << zero_scan.out;
    EXPECT_FALSE(test::file_exists(zeros.file("NODEFILE.TXT")));
    // One non-zero byte anywhere in the ranges the new layout keeps zero makes it old.
    std::vector<std::uint8_t> almost(194 * node_file().old_record_size, 0);
    almost[123 * node_file().new_record_size + 300] = 1;
    samples::write_file(zeros.file("NODEFILE.VDX"), almost);
    EXPECT_TRUE(run(RECONV1_PATH, zeros.path()).out.ends_with("NODEFILE.VDX scanned correctly\n"));
}

// A size that is a whole number of new records but not of old ones is a converted file
// only where the bytes say so: one of other contents is no file in either layout.
TEST(MigrationRunTwice, NewRecordSizesOfOtherContentsAreFormatIncorrect) {
    test::TempDir dir;
    samples::write_file(dir.file("NODEFILE.VDX"), std::vector<std::uint8_t>(node_file().new_record_size, 0xA5));
    const std::string line = dir.path() + "/NODEFILE.VDX format incorrect\n";
    for (const char* program : {RECONV1_PATH, RECONV2_PATH}) {
        const test::ProcessResult result = run(program, dir.path());
        EXPECT_TRUE(result.out.ends_with(line)) << result.out;
    }
    EXPECT_EQ(test::run_process(RECONV2_PATH, {"-n", dir.path()}, {}).exit_status, 1);
}

}  // namespace
}  // namespace reconv
