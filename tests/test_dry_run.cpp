// reconv2 --dry-run: every per-file outcome told as the real run would tell it, but
// "can be converted" for a file the real run converts, and a value too large told with the
// run-time error that ends a real run there; no byte and no directory entry changed; the
// status a script can gate the real run on: 0 only where every data file there would be
// converted, and there is one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <linux/fs.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/mounted_image.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

// Every entry of a directory with its inode, mode, size, time of writing and content: a
// dry run must leave each exactly as it found it.
struct Entry {
    ino_t inode;
    mode_t mode;
    off_t size;
    // Seconds and nanoseconds folded into one integer, so that a rewrite within the same second
    // still shows.
    std::int64_t modified;
    std::vector<std::uint8_t> bytes;
    // Compares member by member, and the map around it compares the names as well, so an entry
    // added, removed or renamed makes two listings differ as surely as a changed byte.
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;

Listing listing(const std::string& dir) {
    Listing entries;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        Entry entry{st.st_ino, st.st_mode, st.st_size, st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec, {}};
        // Only a regular file has content to read; a directory, such as the FAREAS.TMP one row
        // creates, keeps an empty vector and is compared by its other fields.
        if (S_ISREG(st.st_mode)) entry.bytes = test::read_bytes(e.path());
        // Keyed by name in a sorted map, so the unspecified order of directory iteration cannot
        // make two listings differ.
        entries[e.path().filename()] = entry;
    }
    return entries;
}

std::string can_be_converted(std::size_t f, std::size_t records) {
    return std::string(data_file_kinds()[f].data_name) + " can be converted, " + std::to_string(records) +
           (records == 1 ? " record" : " records");
}

// In the order of data_file_kinds(): GRPFILE, FAREAS, NODEFILE. The single record in the middle
// covers the singular "1 record".
constexpr std::size_t kRecords[3] = {3, 1, 5};
// 10 to the 39th, beyond the largest 6-byte real of about 1.7 times 10 to the 38th.
const std::string kTooLarge = "1" + std::string(39, '0') + ".00";

struct Row {
    const char* name;
    // Spoils the installation after the scanner has written its value files, and may set the
    // account the converter runs under; empty where nothing is to be spoilt.
    std::function<void(const std::string& dir, test::ProcessOptions& options)> prepare;
    std::vector<std::string> lines;  // with @ for the data directory
    // A missing data file alone keeps this at 0, while a file that is there but could not be
    // converted makes it 1.
    int status;
};

const Row kRows[] = {
    {"a sound installation", nullptr, {can_be_converted(0, 3), can_be_converted(1, 1), can_be_converted(2, 5)}, 0},
    {"no data file at all",
     [](const std::string& dir, test::ProcessOptions&) {
         for (const DataFileKind& kind : data_file_kinds()) fs::remove(dir + "/" + std::string(kind.data_name));
     },
     {"Unable to find @GRPFILE.VDX", "Unable to find @FAREAS.VDX", "Unable to find @NODEFILE.VDX",
      "no data file in @, is it the data directory?"},
     1},
    {"a data file missing, the others sound",
     [](const std::string& dir, test::ProcessOptions&) { fs::remove(dir + "/FAREAS.VDX"); },
     {can_be_converted(0, 3), "Unable to find @FAREAS.VDX", can_be_converted(2, 5)},
     0},
    {"a value file missing",
     [](const std::string& dir, test::ProcessOptions&) { fs::remove(dir + "/GRPFILE.TXT"); },
     {"Unable to find GRPFILE.TXT, run RECONV1", can_be_converted(1, 1), can_be_converted(2, 5)},
     1},
    {"a value file cut short",
     [](const std::string& dir, test::ProcessOptions&) {
         const std::string text = test::read_text(dir + "/NODEFILE.TXT");
         test::write_text(dir + "/NODEFILE.TXT", text.substr(0, text.find("\r\n") + 2));
     },
     {can_be_converted(0, 3), can_be_converted(1, 1),
      "NODEFILE.TXT ends after 1 line for 5 records; run RECONV1 to write the whole file anew (an edited one is kept "
      "as NODEFILE.TXT.edited)"},
     1},
    {"a value that is not a number",
     [](const std::string& dir, test::ProcessOptions&) { test::write_text(dir + "/FAREAS.TXT", "0.13,1OOO.00\r\n"); },
     {can_be_converted(0, 3),
      "FAREAS.TXT line 1 value 2 is not a number; correct the line, or run RECONV1 to write the whole file anew (an "
      "edited one is kept as FAREAS.TXT.edited)",
      can_be_converted(2, 5)},
     1},
    {"a value too large, where a real run ends",
     [](const std::string& dir, test::ProcessOptions&) {
         test::write_text(dir + "/GRPFILE.TXT", "1.00,2.00\r\n" + kTooLarge + ",2.00\r\n3.00,4.00\r\n");
     },
     {"GRPFILE.TXT line 2 value 1 is too large for a 6-byte real, GRPFILE.VDX left as it was",
      "a real run ends here with run-time error 205; FAREAS.VDX and NODEFILE.VDX are not looked at"},
     1},
    {"a value too large in the area file, the node file not looked at",
     [](const std::string& dir, test::ProcessOptions&) { test::write_text(dir + "/FAREAS.TXT", kTooLarge + ",1\r\n"); },
     {can_be_converted(0, 3), "FAREAS.TXT line 1 value 1 is too large for a 6-byte real, FAREAS.VDX left as it was",
      "a real run ends here with run-time error 205; NODEFILE.VDX is not looked at"},
     1},
    {"a value too large in the last file",
     [](const std::string& dir, test::ProcessOptions&) {
         test::write_text(dir + "/NODEFILE.TXT", "1,2,3,4,5\r\n1,2,3,4," + kTooLarge + "\r\n");
     },
     {can_be_converted(0, 3), can_be_converted(1, 1),
      "NODEFILE.TXT line 2 value 5 is too large for a 6-byte real, NODEFILE.VDX left as it was",
      "a real run ends here with run-time error 205"},
     1},
    {"a data file whose size is no whole number of records",
     [](const std::string& dir, test::ProcessOptions&) {
         std::vector<std::uint8_t> bytes = test::read_bytes(dir + "/FAREAS.VDX");
         bytes.push_back(0);
         samples::write_file(dir + "/FAREAS.VDX", bytes);
     },
     {can_be_converted(0, 3), "@FAREAS.VDX format incorrect", can_be_converted(2, 5)},
     1},
    {"a data file in two spellings",
     [](const std::string& dir, test::ProcessOptions&) {
         fs::copy_file(dir + "/NODEFILE.VDX", dir + "/nodefile.vdx");
         fs::rename(dir + "/NODEFILE.VDX", dir + "/NodeFile.Vdx");
     },
     {can_be_converted(0, 3), can_be_converted(1, 1), "NODEFILE.VDX is ambiguous: NodeFile.Vdx, nodefile.vdx"},
     1},
    {"a temporary file's name held by a directory",
     [](const std::string& dir, test::ProcessOptions&) { fs::create_directory(dir + "/FAREAS.TMP"); },
     {can_be_converted(0, 3), "FAREAS.TMP cannot be created (error 5: access denied), FAREAS.VDX passed over",
      can_be_converted(2, 5)},
     1},
    {"a directory its account may not write",
     [](const std::string& dir, test::ProcessOptions& options) {
         for (const auto& e : fs::directory_iterator(dir)) ::chmod(e.path().c_str(), 0666);
         ::chmod(dir.c_str(), 0755);
         options.run_as_uid = test::kNobodyUid;
     },
     {"GRPFILE.TMP cannot be created (error 5: access denied), GRPFILE.VDX passed over",
      "FAREAS.TMP cannot be created (error 5: access denied), FAREAS.VDX passed over",
      "NODEFILE.TMP cannot be created (error 5: access denied), NODEFILE.VDX passed over"},
     1},
    {"a read-only data file",
     [](const std::string& dir, test::ProcessOptions& options) {
         for (const auto& e : fs::directory_iterator(dir)) ::chmod(e.path().c_str(), 0666);
         ::chmod((dir + "/GRPFILE.VDX").c_str(), 0444);
         ::chmod(dir.c_str(), 0777);
         options.run_as_uid = test::kNobodyUid;
     },
     {"GRPFILE.VDX cannot be opened for reading and writing (error 5: access denied), passed over",
      can_be_converted(1, 1), can_be_converted(2, 5)},
     1},
};

// Found by GoogleTest through the argument type, so a failing row shows its name instead of a dump
// of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class DryRun : public testing::TestWithParam<Row> {};

TEST_P(DryRun, TellsWhatTheConversionWouldDoAndChangesNothing) {
    const Row& row = GetParam();
    test::TempDir root;
    const std::string dir = root.file("data");
    // The data directory sits inside the temporary one, whose mode is widened next so that a child
    // under another account can pass through it.
    fs::create_directory(dir);
    ::chmod(root.path().c_str(), 0755);
    samples::write_sample_installation(dir, kRecords[0], kRecords[1], kRecords[2]);
    test::ProcessOptions options;
    // The scanner run below gets no directory argument, and its working directory is the parent,
    // so this variable is what names the data directory.
    options.environment = {{"VELDOR", dir}};
    options.working_directory = root.path();
    ASSERT_EQ(test::run_process(RECONV1_PATH, {}, options).exit_status, 0);
    // Comes before the skip check, because it is prepare that sets run_as_uid.
    if (row.prepare) row.prepare(dir, options);
    if (options.run_as_uid && !test::running_as_root()) GTEST_SKIP() << "needs root to drop to another account";
    // Taken after prepare, so that the row's own changes are not charged to the dry run.
    const Listing before = listing(dir);

    // Both spellings run on the same directory against the same listing, so the second pass would
    // also notice anything the first had left behind.
    for (const char* flag : {"--dry-run", "-n"}) {
        SCOPED_TRACE(flag);
        const test::ProcessResult result = test::run_process(RECONV2_PATH, {flag, dir}, options);
        std::string expected = test::kConverterBanner;
        for (std::string line : row.lines) {
            // Puts the directory in place of the mark: "Unable to find @FAREAS.VDX" becomes
            // "Unable to find ", the directory, a slash and "FAREAS.VDX". The loop copies each
            // line because the row is const and serves both flags.
            if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, dir + "/");
            expected += line + "\n";
        }
        // Compares the whole output, so an extra line or another order of files fails too.
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, row.status);
        // A plain truth check, as EXPECT_EQ would print the bytes of every file on failure.
        EXPECT_TRUE(listing(dir) == before) << "a byte or an entry changed";
    }

    // The gate holds: where the dry run says every file can be converted, the real run
    // converts every file.
    if (row.status == 0) {
        // The run that does change the directory, so it has to follow the last comparison of
        // listings.
        const test::ProcessResult real = test::run_process(RECONV2_PATH, {dir}, options);
        EXPECT_EQ(real.exit_status, 0);
        for (const std::string& line : row.lines) {
            // The text before this phrase is the file name: "GRPFILE.VDX can be converted, 3
            // records" asks for "GRPFILE.VDX successfully converted". Lines about a missing file
            // have no such phrase and are passed over.
            const auto can = line.find(" can be converted");
            if (can == std::string::npos) continue;
            EXPECT_NE(real.out.find(line.substr(0, can) + " successfully converted\n"), std::string::npos) << real.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DryRun, testing::ValuesIn(kRows), test::row_name<Row>);

#if defined(__linux__)
// Sets (or clears, with 0) a file's immutable and append-only flags; false where the file
// system or the account cannot.
bool set_fixed_flags(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int now = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
    now = (now & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    ::close(fd);
    return done;
}

// A stale temporary file that the run cannot remove: the dry run tells the refusal with
// the line the real run prints, and ends with 1; the real run then passes that file over
// with the same line and converts the others. Root's file in the sticky directory of the
// account that runs the programs; an immutable and an append-only one (on a small ext4
// file system of the test's own where the scratch directory's sets no such flags).
TEST(DryRunStaleTemporaryFile, ThatCannotBeRemovedIsPredictedRefused) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to give files other owners and set their flags";
    test::TempDir scratch;
    std::string base = scratch.path();
    std::optional<test::MountedImage> image;
    test::write_text(scratch.file("probe"), "");
    if (!set_fixed_flags(scratch.file("probe"), FS_APPEND_FL)) {
        if (const std::string why = test::MountedImage::unavailable("ext4"); !why.empty()) GTEST_SKIP() << why;
        image.emplace("ext4", scratch.path(), 32u << 20);
        if (!image->mounted()) GTEST_SKIP() << image->error();
        base = image->mount_point();
    }
    set_fixed_flags(scratch.file("probe"), 0);

    struct Case {
        const char* what;
        int flags;   // set on the stale file
        bool other;  // run as another account, the stale file root's, in a sticky directory
    };
    const Case cases[] = {
        {"root's file in the account's sticky directory", 0, true},
        {"an immutable file", FS_IMMUTABLE_FL, false},
        {"an append-only file", FS_APPEND_FL, false},
    };
    const std::string refused = "GRPFILE.TMP cannot be created (error 5: access denied), GRPFILE.VDX passed over\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir root(base);
        ::chmod(root.path().c_str(), 0755);
        const std::string dir = root.file("data");
        fs::create_directory(dir);
        samples::write_sample_installation(dir, kRecords[0], kRecords[1], kRecords[2]);
        test::ProcessOptions options;
        ASSERT_EQ(test::run_process(RECONV1_PATH, {dir}, options).exit_status, 0);
        if (c.other) {
            // The installation is the account's own; only the stale file is root's.
            for (const auto& e : fs::directory_iterator(dir))
                ASSERT_EQ(::chown(e.path().c_str(), test::kNobodyUid, test::kNobodyUid), 0);
            ::chmod(dir.c_str(), 01777);
            options.run_as_uid = test::kNobodyUid;
        }
        test::write_text(dir + "/GRPFILE.TMP", "stale");
        if (c.flags) {
            ASSERT_TRUE(set_fixed_flags(dir + "/GRPFILE.TMP", c.flags));
        }
        const Listing before = listing(dir);

        const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"-n", dir}, options);
        EXPECT_EQ(dry.out,
                  test::kConverterBanner + refused + can_be_converted(1, 1) + "\n" + can_be_converted(2, 5) + "\n");
        EXPECT_EQ(dry.exit_status, 1);
        EXPECT_TRUE(listing(dir) == before) << "a byte or an entry changed";

        const test::ProcessResult real = test::run_process(RECONV2_PATH, {dir}, options);
        EXPECT_EQ(real.out, test::kConverterBanner + refused + "FAREAS.VDX successfully converted\n" +
                                "NODEFILE.VDX successfully converted\n");
        EXPECT_EQ(real.exit_status, 0);
        EXPECT_EQ(test::read_bytes(dir + "/GRPFILE.VDX"), before.at("GRPFILE.VDX").bytes);
        if (c.flags) {
            EXPECT_TRUE(set_fixed_flags(dir + "/GRPFILE.TMP", 0));
        }
    }
}

#endif

// A directory with the sticky bit, root's, where the data files are another account's, open
// to all, and a third account runs the converter: the rename over a data file removes its
// entry, which the directory lets only the file's owner or its own do. The dry run tells
// it as the real run does, where that run ends with 5, and ends there with 1.
TEST(DryRunStickyDirectory, ARenameTheDirectoryRefusesIsToldAsTheRealRunTellsIt) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to give files other owners";
    constexpr unsigned kOwner = 4321, kRunner = 4322;
    test::TempDir root;
    ::chmod(root.path().c_str(), 0755);
    const std::string dir = root.file("data");
    fs::create_directory(dir);
    samples::write_sample_installation(dir, kRecords[0], kRecords[1], kRecords[2]);
    ASSERT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
    for (const auto& e : fs::directory_iterator(dir)) {
        ASSERT_EQ(::chown(e.path().c_str(), kOwner, kOwner), 0);
        ::chmod(e.path().c_str(), 0666);
    }
    ::chmod(dir.c_str(), 01777);
    test::ProcessOptions options;
    options.run_as_uid = kRunner;
    const Listing before = listing(dir);
    const std::string refused =
        "renaming GRPFILE.TMP failed (error 5: access denied), GRPFILE.VDX left as it was; GRPFILE.TMP, complete "
        "but not in place, is removed by the next run\n";

    const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"-n", dir}, options);
    EXPECT_EQ(dry.out,
              test::kConverterBanner + refused +
                  "a real run ends here with run-time error 5; FAREAS.VDX and NODEFILE.VDX are not looked at\n");
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.exit_status, 1);
    EXPECT_TRUE(listing(dir) == before) << "a byte or an entry changed";

    const test::ProcessResult real = test::run_process(RECONV2_PATH, {dir}, options);
    EXPECT_EQ(real.out, test::kConverterBanner + refused);
    EXPECT_EQ(real.exit_status, 5);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        real.err, testing::internal::RE("Runtime error 5 at [0-9A-F]{8} TID=[0-9]+\\.\r\n")))
        << real.err;
    EXPECT_EQ(test::read_bytes(dir + "/GRPFILE.VDX"), before.at("GRPFILE.VDX").bytes);
}

// The dry run ends as a real run does where the command line or the directory refuse it,
// before its banner: 2 for wrong usage or a directory that is not there, 32 for a
// directory another program holds. The scanner has no dry run.
TEST(DryRunRefused, AsARealRunWould) {
    test::TempDir root;
    const std::string dir = root.file("data");
    fs::create_directory(dir);
    samples::write_sample_installation(dir, 1, 1, 1);
    // Two directories are wrong usage; the empty standard output shows that the refusal comes
    // before the banner.
    const test::ProcessResult two = test::run_process(RECONV2_PATH, {"--dry-run", dir, dir});
    EXPECT_EQ(two.exit_status, 2);
    EXPECT_EQ(two.out, "");
    const test::ProcessResult missing = test::run_process(RECONV2_PATH, {"-n", root.file("missing")});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_NE(missing.err.find("there is no directory"), std::string::npos) << missing.err;
    const test::ProcessResult scanner = test::run_process(RECONV1_PATH, {"--dry-run", dir});
    EXPECT_EQ(scanner.exit_status, 2);
    EXPECT_NE(scanner.err.find("unknown option --dry-run"), std::string::npos) << scanner.err;

    // The lock is taken on the directory itself, through this process's own descriptor. If the
    // open fails, flock fails on the bad descriptor and the assertion stops the test.
    const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Must run while the descriptor is open, since closing it releases the lock.
    const test::ProcessResult locked = test::run_process(RECONV2_PATH, {"-n", dir});
    ::close(held);
    EXPECT_EQ(locked.exit_status, 32);
    EXPECT_NE(locked.err.find("another reconv1 or reconv2 is working in"), std::string::npos) << locked.err;
    EXPECT_EQ(locked.out, "");
}

}  // namespace
}  // namespace reconv
