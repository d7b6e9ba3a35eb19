// Both programs on a real file system with little room: a small tmpfs made by the test,
// filled until only a few pages are free, and an ext4 image whose blocks kept for root are
// all that is left. A full disk is told as one in both programs (run-time error 144 and
// the words), the converter takes its new file's space before its first write, and a file
// that cannot fit (a sparse one of many gigabytes among them) is refused before any work.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/mounted_image.hpp"
#include "support/process.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

// Each file's size, and its bytes where it holds less than a few MiB (a sparse file of
// many gigabytes is known by its size).
struct Content {
    std::uintmax_t size = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Content&) const = default;
};
using Files = std::map<std::string, Content>;

Files files_in(const std::string& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() == "filler") continue;
        Content& content = files[entry.path().filename()];
        content.size = fs::file_size(entry.path());
        if (content.size < 4 * 1024 * 1024) content.bytes = test::read_bytes(entry.path());
    }
    return files;
}

// The bytes an account without privileges may still fill there.
std::uint64_t available(const std::string& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Fills the file system of `dir` with a file of its own until about `left` bytes are free.
void fill_leaving(const std::string& dir, std::uint64_t left) {
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> zeros(4096, 1);
    while (available(dir) > left + zeros.size())
        if (::write(fd, zeros.data(), zeros.size()) != static_cast<ssize_t>(zeros.size())) break;
    ::fsync(fd);
    ::close(fd);
}

using test::SmallDisk;

test::ProcessResult run(const char* program, const std::string& dir, std::vector<std::string> arguments = {}) {
    test::ProcessOptions options;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    arguments.push_back(dir);
    return test::run_process(program, arguments, options);
}

bool matches(const std::string& text, const std::string& pattern) {
    return testing::internal::RE::FullMatch(text, testing::internal::RE(pattern));
}

// "[0-9]+": the free bytes a line shows depend on the file system's own bookkeeping.
const std::string kSomeBytes = "[0-9]+ bytes";

TEST(FullDisk, ScannerTellsItAsAFullDisk) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
    SmallDisk disk(1024 * 1024);
    if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
    samples::write_sample_installation(disk.path(), 1, 1, 2000);
    fill_leaving(disk.path(), 16 * 1024);  // room for the two small value files, not the node file's

    const test::ProcessResult result = run(RECONV1_PATH, disk.path());
    EXPECT_EQ(result.exit_status, 144);
    EXPECT_TRUE(matches(result.err, "Runtime error 144 at [0-9A-F]{8}\\.\r\n")) << result.err;
    EXPECT_EQ(result.out, test::kScannerBanner +
                              "GRPFILE.VDX scanned correctly\nFAREAS.VDX scanned correctly\n"
                              "writing NODEFILE.TXT failed (error 144: the disk is full); NODEFILE.TXT, "
                              "incomplete, is written anew by the next run\n");
}

// The group file's new file fits in what is left, the area file's does not.
struct ConverterDisk {
    SmallDisk disk{1024 * 1024};
    Files before;
    std::string skipped;

    ConverterDisk() {
        if (!test::running_as_root()) {
            skipped = "needs root to mount a tmpfs";
            return;
        }
        if (!disk.refused().empty()) {
            skipped = disk.refused();
            return;
        }
        samples::write_sample_installation(disk.path(), 1, 40, 2);
        EXPECT_EQ(run(RECONV1_PATH, disk.path()).exit_status, 0);
        fill_leaving(disk.path(), 16 * 1024);
        before = files_in(disk.path());
    }
};

TEST(FullDisk, ConverterTakesTheSpaceBeforeItsFirstWrite) {
    ConverterDisk setting;
    if (!setting.skipped.empty()) GTEST_SKIP() << setting.skipped;
    const std::string& dir = setting.disk.path();

    const test::ProcessResult result = run(RECONV2_PATH, dir);
    EXPECT_EQ(result.exit_status, 144);
    EXPECT_TRUE(matches(result.err, "Runtime error 144 at [0-9A-F]{8} TID=[0-9]+\\.\r\n")) << result.err;
    const std::string needed = std::to_string(40 * area_file().new_record_size);
    EXPECT_TRUE(matches(result.out, test::kConverterBanner + "GRPFILE\\.VDX successfully converted\nreserving " +
                                        needed + " bytes for FAREAS\\.TMP failed \\(error 144: the disk is full, " +
                                        kSomeBytes + " free\\), FAREAS\\.VDX left as it was\n"))
        << result.out;
    const Files after = files_in(dir);
    EXPECT_EQ(after.count("FAREAS.TMP"), 0u) << "the temporary file that held nothing is gone";
    EXPECT_TRUE(after.at("FAREAS.VDX") == setting.before.at("FAREAS.VDX"));
    EXPECT_TRUE(after.at("NODEFILE.VDX") == setting.before.at("NODEFILE.VDX")) << "later files are not touched";
}

TEST(FullDisk, DryRunTellsTheFileThatWouldNotFit) {
    ConverterDisk setting;
    if (!setting.skipped.empty()) GTEST_SKIP() << setting.skipped;
    const std::string& dir = setting.disk.path();

    const test::ProcessResult result = run(RECONV2_PATH, dir, {"--dry-run"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "");
    const std::string needed = std::to_string(40 * area_file().new_record_size);
    EXPECT_TRUE(matches(result.out, test::kConverterBanner +
                                        "GRPFILE\\.VDX can be converted, 1 record\n"
                                        "FAREAS\\.VDX cannot be converted here: its new file needs " +
                                        needed + " bytes, and " + kSomeBytes +
                                        " are free\n"
                                        "a real run ends here with run-time error 144; NODEFILE\\.VDX is not "
                                        "looked at\n"))
        << result.out;
    EXPECT_TRUE(files_in(dir) == setting.before) << "a dry run changes nothing";
}

// A sparse data file of 20 GB that holds a few pages: its new file would fill any disk
// (root's reserve too) before a record of it were read.
TEST(FullDisk, SparseDataFileIsRefusedBeforeAnyWork) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
    SmallDisk disk(4 * 1024 * 1024);
    if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
    const std::string& dir = disk.path();
    samples::write_sample_installation(dir, 1, 1, 1);
    ASSERT_EQ(run(RECONV1_PATH, dir).exit_status, 0);
    const std::uint64_t records = 8'000'000;
    fs::resize_file(dir + "/GRPFILE.VDX", records * group_file().old_record_size);
    const Files before = files_in(dir);
    const std::string needed = std::to_string(records * group_file().new_record_size);

    const test::ProcessResult dry = run(RECONV2_PATH, dir, {"-n"});
    EXPECT_EQ(dry.exit_status, 1);
    EXPECT_TRUE(matches(dry.out, test::kConverterBanner +
                                     "GRPFILE\\.VDX cannot be converted here: its new file needs " + needed +
                                     " bytes, and " + kSomeBytes +
                                     " are free\na real run ends here with run-time error 144; FAREAS\\.VDX and "
                                     "NODEFILE\\.VDX are not looked at\n"))
        << dry.out;

    const test::ProcessResult real = run(RECONV2_PATH, dir);
    EXPECT_EQ(real.exit_status, 144);
    EXPECT_TRUE(matches(real.err, "Runtime error 144 at [0-9A-F]{8} TID=[0-9]+\\.\r\n")) << real.err;
    EXPECT_TRUE(matches(real.out, test::kConverterBanner + "reserving " + needed +
                                      " bytes for GRPFILE\\.TMP failed \\(error 144: the disk is full, " + kSomeBytes +
                                      " free\\), GRPFILE\\.VDX left as it was\n"))
        << real.out;
    EXPECT_TRUE(files_in(dir) == before) << "no temporary file is left, and every file is as it was";
}

// The blocks ext4 keeps for root are never the converter's, though root runs it and the
// file system would give them.
TEST(FullDisk, RootsReserveIsNeverTaken) {
    if (const std::string why = test::MountedImage::unavailable("ext4"); !why.empty()) GTEST_SKIP() << why;
    test::TempDir scratch;
    test::MountedImage image("ext4", scratch.path(), 32 * 1024 * 1024);
    if (!image.mounted()) {
        if (image.host_refused()) GTEST_SKIP() << image.error();
        FAIL() << image.error();
    }
    const std::string dir = image.mount_point() + "/data";
    fs::create_directory(dir);
    samples::write_sample_installation(dir, 1, 1, 1000);
    ASSERT_EQ(run(RECONV1_PATH, dir).exit_status, 0);
    fill_leaving(dir, 64 * 1024);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.c_str(), &st), 0);
    const std::uint64_t needed = 1000 * node_file().new_record_size;
    ASSERT_GT(static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize, needed + 64 * 1024)
        << "root's reserve would hold the node file's new file";
    const Files before = files_in(dir);

    const test::ProcessResult result = run(RECONV2_PATH, dir);
    EXPECT_EQ(result.exit_status, 144);
    EXPECT_TRUE(matches(result.out, test::kConverterBanner +
                                        "GRPFILE\\.VDX successfully converted\nFAREAS\\.VDX successfully converted\n"
                                        "reserving " +
                                        std::to_string(needed) +
                                        " bytes for NODEFILE\\.TMP failed \\(error 144: the disk is full, " +
                                        kSomeBytes + " free\\), NODEFILE\\.VDX left as it was\n"))
        << result.out;
    const Files after = files_in(dir);
    EXPECT_EQ(after.count("NODEFILE.TMP"), 0u);
    EXPECT_TRUE(after.at("NODEFILE.VDX") == before.at("NODEFILE.VDX"));
}

// No inode left: the file system refuses a new file as it refuses a block, and so it is a
// full disk, in both programs, with the line that says where; the dry run counts the free
// inodes and says so before it. (The scanner removes the old value file before it makes
// the new one: here there is none.)
TEST(FullDisk, NoInodeLeftIsAFullDisk) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
    SmallDisk disk(4 * 1024 * 1024, "nr_inodes=32");
    if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
    const std::string& dir = disk.path();
    samples::write_sample_installation(dir, 1, 1, 1);
    ASSERT_EQ(run(RECONV1_PATH, dir).exit_status, 0);
    // Every inode taken.
    int taken = 0;
    const auto take_every_inode = [&] {
        for (;; ++taken) {
            const int fd =
                ::open((dir + "/inode" + std::to_string(taken)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
                return;
            }
            ::close(fd);
        }
    };
    take_every_inode();
    const Files before = files_in(dir);

    const test::ProcessResult dry = run(RECONV2_PATH, dir, {"-n"});
    EXPECT_EQ(dry.exit_status, 1);
    EXPECT_EQ(dry.out, test::kConverterBanner +
                           "GRPFILE.VDX cannot be converted here: its new file needs an inode, and none is free\n"
                           "a real run ends here with run-time error 144; FAREAS.VDX and NODEFILE.VDX are not "
                           "looked at\n");
    const test::ProcessResult real = run(RECONV2_PATH, dir);
    EXPECT_EQ(real.exit_status, 144);
    EXPECT_TRUE(matches(real.err, "Runtime error 144 at [0-9A-F]{8} TID=[0-9]+\\.\r\n")) << real.err;
    EXPECT_EQ(real.out, test::kConverterBanner +
                            "creating GRPFILE.TMP failed (error 144: the disk is full), GRPFILE.VDX left as it was\n");
    EXPECT_TRUE(files_in(dir) == before);

    for (const DataFileKind& kind : data_file_kinds()) fs::remove(dir + "/" + std::string(kind.value_name));
    take_every_inode();
    const test::ProcessResult scan = run(RECONV1_PATH, dir);
    EXPECT_EQ(scan.exit_status, 144);
    EXPECT_TRUE(matches(scan.err, "Runtime error 144 at [0-9A-F]{8}\\.\r\n")) << scan.err;
    EXPECT_EQ(scan.out, test::kScannerBanner + "creating GRPFILE.TXT failed (error 144: the disk is full)\n");
}

}  // namespace
}  // namespace reconv
