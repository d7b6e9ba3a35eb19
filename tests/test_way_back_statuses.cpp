// The way back's statuses, which a script acts on: `reconv2 --backup B DIR` ends with 0
// only when every data file there was converted and kept, so that
// `reconv2 --backup B DIR || reconv2 --restore B DIR` leaves the installation all old or
// all new; `--restore` from a directory that keeps nothing says so once and ends with 1;
// an entry of the backup under a kept file's name that is no file the backup kept (a
// link, a FIFO, a directory, another account's file) is told as what it is, not used,
// and the restore ends with 1.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

using Contents = std::map<std::string, std::vector<std::uint8_t>>;

// A scanned installation in `root`/data, its backup to be `root`/kept.
struct Installation {
    explicit Installation(const std::string& root, std::size_t areas = 2)
        : dir(root + "/data"), backup(root + "/kept") {
        fs::create_directory(dir);
        samples::write_sample_installation(dir, 3, areas, 5);
        EXPECT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
    }
    std::string file(std::string_view name) const { return dir + "/" + std::string(name); }
    std::string kept(std::string_view name) const { return backup + "/" + std::string(name); }
    Contents data_files() const {
        Contents files;
        for (const DataFileKind& kind : data_file_kinds())
            files[std::string(kind.data_name)] = test::read_bytes(file(kind.data_name));
        return files;
    }

    std::string dir, backup;
};

// The line of the README, as a shell runs it.
test::ProcessResult all_or_nothing(const Installation& at, const test::ProcessOptions& options = {}) {
    return test::run_process(
        "/bin/sh",
        {"-c", "\"$0\" --backup \"$1\" \"$2\" || \"$0\" --restore \"$1\" \"$2\"", RECONV2_PATH, at.backup, at.dir},
        options);
}

struct Stop {
    const char* name;
    // Makes the installation one whose migration stops at its second or third file, and
    // returns the options the line runs with.
    std::function<test::ProcessOptions(const Installation&)> make;
    const char* backup_disk = nullptr;  // the size of a file system of the backup's own
};

// A file system of its own for the backup directory, while it lives.
class BackupDisk {
public:
    BackupDisk(const std::string& path, const char* size) : path_(path) {
        fs::create_directory(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size + ",mode=0700").c_str()) == 0)
            mounted_ = true;
        else refused_ = std::string("the host refuses a tmpfs: ") + std::strerror(errno);
    }
    ~BackupDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    const std::string& refused() const { return refused_; }

private:
    std::string path_, refused_;
    bool mounted_ = false;
};

const Stop kStops[] = {
    {"a value too large in the third file",
     [](const Installation& at) {
         std::string text = test::read_text(at.file("NODEFILE.TXT"));
         text.replace(0, text.find(','), "1" + std::string(39, '0'));
         test::write_text(at.file("NODEFILE.TXT"), text);
         return test::ProcessOptions{};
     }},
    {"a disk that fills at the second file's new file",
     [](const Installation&) {
         test::ProcessOptions options;
         options.file_size_limit = 40000;  // the group file's new one fits, the area file's does not
         return options;
     }},
    {"a backup disk that fills at the second file", [](const Installation&) { return test::ProcessOptions{}; }, "40k"},
};

void PrintTo(const Stop& row, std::ostream* out) { *out << row.name; }

class AllOrNothing : public testing::TestWithParam<Stop> {};

TEST_P(AllOrNothing, LeavesEveryDataFileOldWhereTheMigrationStops) {
    const Stop& row = GetParam();
    if (row.backup_disk != nullptr && !test::running_as_root()) GTEST_SKIP() << "needs root to mount a file system";
    test::TempDir root;
    const Installation at(root.path(), 30);
    const Contents before = at.data_files();
    const test::ProcessOptions options = row.make(at);
    std::optional<BackupDisk> disk;
    if (row.backup_disk != nullptr) {
        disk.emplace(at.backup, row.backup_disk);
        if (!disk->refused().empty()) GTEST_SKIP() << disk->refused();
    }

    const test::ProcessResult line = all_or_nothing(at, options);
    EXPECT_NE(line.out.find("\nGRPFILE.VDX successfully converted\n"), std::string::npos) << line.out;
    EXPECT_NE(line.out.find("\nGRPFILE.VDX restored from " + at.backup + "/\n"), std::string::npos) << line.out;
    EXPECT_TRUE(at.data_files() == before) << line.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, AllOrNothing, testing::ValuesIn(kStops), test::row_name<Stop>);

TEST(AllOrNothing, LeavesEveryDataFileNewWhereTheMigrationIsWhole) {
    test::TempDir root;
    const Installation at(root.path());
    const test::ProcessResult line = all_or_nothing(at);
    EXPECT_EQ(line.exit_status, 0);
    EXPECT_EQ(line.out.find("restored"), std::string::npos) << line.out;
    EXPECT_EQ(test::run_process(RECONV_VERIFY_PATH, {at.backup, at.dir}).exit_status, 0);
}

// Named by mistake: an empty directory, or one of other files, keeps no data file.
TEST(RestoreStatus, FromADirectoryThatKeepsNothingIsToldOnceAndEndsWithOne) {
    test::TempDir root;
    const Installation at(root.path());
    const Contents before = at.data_files();
    fs::create_directory(at.backup);
    for (const bool others : {false, true}) {
        if (others) test::write_text(at.kept("notes.txt"), "not a data file");
        for (const char* dry : {"", "-n"}) {
            SCOPED_TRACE(std::string(others ? "other files" : "empty") + (*dry != '\0' ? ", dry run" : ""));
            std::vector<std::string> arguments{"--restore", at.backup, at.dir};
            if (*dry != '\0') arguments.insert(arguments.begin(), dry);
            const test::ProcessResult run = test::run_process(RECONV2_PATH, arguments);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.out, test::kConverterBanner + "The old data files " +
                                   (*dry != '\0' ? "would be put back from " : "are put back from ") + at.backup +
                                   "/\nnothing is kept in " + at.backup + "/\n");
            EXPECT_TRUE(at.data_files() == before);
        }
    }
}

struct Crafted {
    const char* name;
    const char* entry;                                  // of the backup, replaced
    std::function<void(const std::string& path)> make;  // what takes its place
    std::string is;                                     // as the line tells it
    bool needs_root = false;
};

const Crafted kCrafted[] = {
    {"a symbolic link", "GRPFILE.VDX", [](const std::string& path) { fs::create_symlink(path + ".elsewhere", path); },
     "a symbolic link"},
    {"a FIFO", "GRPFILE.VDX", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     "a FIFO, device or socket"},
    {"a directory", "GRPFILE.VDX", [](const std::string& path) { fs::create_directory(path); }, "a directory"},
    {"another account's file", "GRPFILE.VDX",
     [](const std::string& path) {
         test::write_text(path, test::read_text(path + ".elsewhere"));
         ASSERT_EQ(::chown(path.c_str(), test::kNobodyUid, test::kNobodyUid), 0);
     },
     "owned by user 65534", true},
    {"a FIFO for the value file", "GRPFILE.TXT",
     [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO, device or socket"},
};

void PrintTo(const Crafted& row, std::ostream* out) { *out << row.name; }

class KeptEntry : public testing::TestWithParam<Crafted> {};

TEST_P(KeptEntry, ThatIsNoKeptFileIsToldAsWhatItIsAndNotUsed) {
    const Crafted& row = GetParam();
    if (row.needs_root && !test::running_as_root()) GTEST_SKIP() << "needs root, to give a file another owner";
    test::TempDir root;
    const Installation at(root.path());
    const Contents before = at.data_files();
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir}).exit_status, 0);
    const std::vector<std::uint8_t> converted = test::read_bytes(at.file("GRPFILE.VDX"));
    const std::string entry = at.kept(row.entry);
    fs::rename(entry, entry + ".elsewhere");
    row.make(entry);

    test::ProcessOptions options;
    options.alarm_seconds = 20;  // a FIFO opened as such would wait for ever
    for (const char* dry : {"-n", ""}) {
        SCOPED_TRACE(*dry != '\0' ? "dry run" : "real run");
        std::vector<std::string> arguments{"--restore", at.backup, at.dir};
        if (*dry != '\0') arguments.insert(arguments.begin(), dry);
        const test::ProcessResult run = test::run_process(RECONV2_PATH, arguments, options);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(
            run.out.find("\n" + entry + " is " + row.is + ", not a file the backup kept; GRPFILE.VDX left as it is\n"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(test::read_bytes(at.file("GRPFILE.VDX")), converted);
    }
    Contents after = at.data_files();
    EXPECT_EQ(after.at("FAREAS.VDX"), before.at("FAREAS.VDX"));
    EXPECT_EQ(after.at("NODEFILE.VDX"), before.at("NODEFILE.VDX"));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptEntry, testing::ValuesIn(kCrafted), test::row_name<Crafted>);

}  // namespace
}  // namespace reconv
