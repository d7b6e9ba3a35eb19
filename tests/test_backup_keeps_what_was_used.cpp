// reconv2 --backup keeps a data file's old files only once its conversion has used them
// whole, just before the new file takes the data file's name: a data file passed over for
// what its conversion found (a value file that does not fit, that has a second name or is
// another account's, a temporary file that cannot be made) or ended at by a value too
// large leaves nothing of it in the backup, while the others are converted and kept. On a
// small file system of its own, a sparse value file of gigabytes takes no block of it,
// root's reserve included.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/mounted_image.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

// A scanned installation in `root`/data, its backup to be `root`/kept.
struct Installation {
    explicit Installation(const std::string& root) : dir(root + "/data"), backup(root + "/kept") {
        fs::create_directory(dir);
        samples::write_sample_installation(dir, 3, 2, 5);
        EXPECT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
    }
    std::string file(std::string_view name) const { return dir + "/" + std::string(name); }

    std::string dir, backup;
};

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// What the backup holds once every data file but the area file was converted and kept.
const std::set<std::string> kAllButTheAreaFile = {"GRPFILE.VDX",  "GRPFILE.TXT",  "GRPFILE.SUM",
                                                  "NODEFILE.VDX", "NODEFILE.TXT", "NODEFILE.SUM"};

std::string area_line(const std::string& out) {
    const std::size_t at = out.find("\nFAREAS.");
    if (at == std::string::npos) return {};
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

struct PassedOver {
    const char* name;
    std::function<void(const Installation&)> make;
    std::string line_begins;  // the area file's line
    bool needs_root = false;
};

const PassedOver kPassedOver[] = {
    {"a sparse value file of 3 GiB", [](const Installation& at) { fs::resize_file(at.file("FAREAS.TXT"), 3ull << 30); },
     "FAREAS.TXT is 3221225472 bytes, more than the lines of 2 records can be"},
    {"a line with a value too few",
     [](const Installation& at) {
         std::string text = test::read_text(at.file("FAREAS.TXT"));
         text.replace(0, text.find("\r\n"), "1.00");
         test::write_text(at.file("FAREAS.TXT"), text);
     },
     "FAREAS.TXT line 1 holds 1 value where 2 belong"},
    {"a value file with more lines than records",
     [](const Installation& at) {
         test::write_text(at.file("FAREAS.TXT"), test::read_text(at.file("FAREAS.TXT")) + "0.00,0.00\r\n");
     },
     "FAREAS.TXT holds more lines than the 2 records"},
    {"a value file with a second name",
     [](const Installation& at) { fs::create_hard_link(at.file("FAREAS.TXT"), at.dir + "/../other.txt"); },
     "FAREAS.TXT is not the scanner's file (2 links)"},
    {"another account's value file",
     [](const Installation& at) { ASSERT_EQ(::chown(at.file("FAREAS.TXT").c_str(), test::kNobodyUid, 0), 0); },
     "FAREAS.TXT is not the scanner's file (owned by user 65534)", true},
    {"a directory under the temporary file's name",
     [](const Installation& at) { fs::create_directory(at.file("FAREAS.TMP")); },
     "FAREAS.TMP cannot be created (error 5: access denied), FAREAS.VDX passed over"},
};

void PrintTo(const PassedOver& row, std::ostream* out) { *out << row.name; }

class NothingKept : public testing::TestWithParam<PassedOver> {};

TEST_P(NothingKept, ForADataFilePassedOverWhileTheOthersAreKept) {
    const PassedOver& row = GetParam();
    if (row.needs_root && !test::running_as_root()) GTEST_SKIP() << "needs root, to give a file another owner";
    test::TempDir root;
    const Installation at(root.path());
    row.make(at);
    const std::vector<std::uint8_t> area = test::read_bytes(at.file("FAREAS.VDX"));

    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    EXPECT_EQ(run.exit_status, 1) << "not every data file was converted and kept";
    EXPECT_TRUE(area_line(run.out).starts_with(row.line_begins)) << run.out;
    EXPECT_NE(run.out.find("\nGRPFILE.VDX successfully converted\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nNODEFILE.VDX successfully converted\n"), std::string::npos) << run.out;
    EXPECT_EQ(names_in(at.backup), kAllButTheAreaFile);
    EXPECT_EQ(test::read_bytes(at.file("FAREAS.VDX")), area);
}

INSTANTIATE_TEST_SUITE_P(Rows, NothingKept, testing::ValuesIn(kPassedOver), test::row_name<PassedOver>);

// A value too large ends the run at its file with 205: the files before it are converted
// and kept, nothing of it is in the backup, and the files after it are not looked at.
TEST(NothingKept, ForTheDataFileAValueTooLargeEndsTheRunAt) {
    test::TempDir root;
    const Installation at(root.path());
    std::string text = test::read_text(at.file("FAREAS.TXT"));
    text.replace(0, text.find(','), "1" + std::string(39, '0'));
    test::write_text(at.file("FAREAS.TXT"), text);
    const std::vector<std::uint8_t> area = test::read_bytes(at.file("FAREAS.VDX"));

    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    EXPECT_EQ(run.exit_status, 205);
    EXPECT_EQ(names_in(at.backup), (std::set<std::string>{"GRPFILE.VDX", "GRPFILE.TXT", "GRPFILE.SUM"}));
    EXPECT_EQ(test::read_bytes(at.file("FAREAS.VDX")), area);
}

// On a file system of its own with root's 5 % reserve, a value file of gigabytes full of
// holes is refused before a byte of it is copied: the free blocks stay as they were, but
// for the other two files' new ones.
TEST(NothingKept, OfASparseValueFileOfGigabytesRootsReserveUntouched) {
    if (const std::string why = test::MountedImage::unavailable("ext4"); !why.empty()) GTEST_SKIP() << why;
    test::TempDir scratch;
    test::MountedImage image("ext4", scratch.path(), 200ull << 20);
    if (!image.mounted()) {
        if (image.host_refused()) GTEST_SKIP() << image.error();
        FAIL() << image.error();
    }
    const Installation at(image.mount_point());
    fs::resize_file(at.file("FAREAS.TXT"), 3ull << 30);
    struct statvfs before {
    }, after{};
    ASSERT_EQ(::statvfs(at.dir.c_str(), &before), 0);

    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    EXPECT_EQ(run.exit_status, 1) << run.out;
    ASSERT_EQ(::statvfs(at.dir.c_str(), &after), 0);
    EXPECT_EQ(names_in(at.backup), kAllButTheAreaFile);
    const std::uint64_t taken = (before.f_bfree - after.f_bfree) * before.f_frsize;
    EXPECT_LT(taken, 1u << 20) << "bytes taken from the file system";
    EXPECT_GT(after.f_bavail, 0u) << "the blocks an account without privileges may fill";
}

}  // namespace
}  // namespace reconv
