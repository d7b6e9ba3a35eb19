// reconv2 --backup and --restore: the old data files kept aside as they are converted (a
// second link on the same file system, a copy with owner, bits, access list and times on
// another), reconv-verify on what was kept, the way back, a file the application changed
// since left as it is, the dry runs, the refusals before the banner.
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/digest_file.hpp"
#include "digest/sha256.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

struct Entry {
    ino_t inode;
    mode_t mode;
    uid_t owner;
    gid_t group;
    std::int64_t modified;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;

Listing listing(const std::string& dir) {
    Listing entries;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        entries[e.path().filename()] = {st.st_ino,
                                        st.st_mode,
                                        st.st_uid,
                                        st.st_gid,
                                        st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec,
                                        test::read_bytes(e.path())};
    }
    return entries;
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// A scanned installation in `root`/data, the root searchable by every account.
struct Installation {
    test::TempDir root;
    std::string dir = root.file("data");
    std::string backup = root.file("kept");

    Installation() {
        fs::create_directory(dir);
        ::chmod(root.path().c_str(), 0755);
        samples::write_sample_installation(dir, 3, 2, 5);
        EXPECT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
    }
    std::string data(const DataFileKind& kind) const { return dir + "/" + std::string(kind.data_name); }
    std::string kept(std::string_view name) const { return backup + "/" + std::string(name); }
};

std::string lines_for(const std::string& first, const std::string& each_suffix) {
    std::string text = test::kConverterBanner + first + "\n";
    for (const DataFileKind& kind : data_file_kinds()) text += std::string(kind.data_name) + each_suffix + "\n";
    return text;
}

TEST(Backup, OnTheSameFileSystemKeepsTheOldFilesThemselvesAndTheWayBackPutsThemBack) {
    Installation at;
    ::chown(at.data(group_file()).c_str(), test::kNobodyUid, test::kNobodyUid);
    ::chmod(at.data(group_file()).c_str(), 0640);
    const Listing before = listing(at.dir);

    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, lines_for("The old data files are kept in " + at.backup + "/", " successfully converted"));
    EXPECT_EQ(stat_of(at.backup).st_mode & 07777, 0700u);
    for (const DataFileKind& kind : data_file_kinds()) {
        // The old file itself: its inode, one link now that the data file's name holds the
        // new one, no byte of space taken but its own.
        const struct stat kept = stat_of(at.kept(kind.data_name));
        EXPECT_EQ(kept.st_ino, before.at(std::string(kind.data_name)).inode) << kind.data_name;
        EXPECT_EQ(kept.st_nlink, 1u);
        EXPECT_EQ(test::read_bytes(at.kept(kind.data_name)), before.at(std::string(kind.data_name)).bytes);
        // The value file a copy, never a link.
        EXPECT_NE(stat_of(at.kept(kind.value_name)).st_ino, before.at(std::string(kind.value_name)).inode);
        EXPECT_EQ(test::read_bytes(at.kept(kind.value_name)), before.at(std::string(kind.value_name)).bytes);
    }
    EXPECT_EQ(test::run_process(RECONV_VERIFY_PATH, {at.backup, at.dir}).exit_status, 0);

    const test::ProcessResult back = test::run_process(RECONV2_PATH, {"--restore", at.backup, at.dir});
    EXPECT_EQ(back.exit_status, 0);
    EXPECT_EQ(back.out, lines_for("The old data files are put back from " + at.backup + "/",
                                  " restored from " + at.backup + "/"));
    const Listing after = listing(at.dir);
    for (const auto& [name, entry] : before) {
        EXPECT_EQ(after.at(name).bytes, entry.bytes) << name;
        EXPECT_EQ(after.at(name).mode, entry.mode) << name;
        EXPECT_EQ(after.at(name).owner, entry.owner) << name;
        EXPECT_EQ(after.at(name).modified, entry.modified) << name;
    }
    EXPECT_EQ(after.size(), before.size());
}

TEST(Backup, TheWayBackLeavesAFileTheApplicationChangedSince) {
    Installation at;
    const Listing before = listing(at.dir);
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir}).exit_status, 0);
    // The application writes one byte of the converted area file.
    std::vector<std::uint8_t> changed = test::read_bytes(at.data(area_file()));
    changed[1] ^= 1;
    samples::write_file(at.data(area_file()), changed);

    for (const char* dry : {"-n", ""}) {
        std::vector<std::string> arguments{"--restore", at.backup, at.dir};
        if (*dry != '\0') arguments.insert(arguments.begin(), dry);
        const test::ProcessResult back = test::run_process(RECONV2_PATH, arguments);
        EXPECT_EQ(back.exit_status, 1);
        const std::string done = *dry != '\0' ? " can be restored from " : " restored from ";
        EXPECT_EQ(back.out, test::kConverterBanner + "The old data files " +
                                (*dry != '\0' ? "would be put back from " : "are put back from ") + at.backup +
                                "/\nGRPFILE.VDX" + done + at.backup +
                                "/\nFAREAS.VDX has changed since it was converted, left as it is: restoring it would "
                                "lose that work; to go back all the same, copy " +
                                at.kept("FAREAS.VDX") + " over it, losing every change since\nNODEFILE.VDX" + done +
                                at.backup + "/\n");
        EXPECT_EQ(test::read_bytes(at.data(area_file())), changed);
    }
    EXPECT_EQ(test::read_bytes(at.data(group_file())), before.at("GRPFILE.VDX").bytes);
    EXPECT_EQ(test::read_bytes(at.data(node_file())), before.at("NODEFILE.VDX").bytes);
}

// The backup holds a digest file beside each kept data file; no program reads one as a
// data file. An entry under a kept data file's name that is this account's own link to it
// is refused by reconv-verify, which follows this account's links to data files, and told
// by the restore as the link it is.
TEST(Backup, NoDigestFileIsReadAsADataFile) {
    Installation at;
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir}).exit_status, 0);
    for (const DataFileKind& kind : data_file_kinds()) EXPECT_TRUE(test::file_exists(at.kept(kind.digest_name)));
    fs::rename(at.kept("GRPFILE.VDX"), at.root.file("groups"));
    fs::create_symlink("GRPFILE.SUM", at.kept("GRPFILE.VDX"));

    const test::ProcessResult verified = test::run_process(RECONV_VERIFY_PATH, {at.backup, at.dir});
    EXPECT_EQ(verified.exit_status, 2) << verified.out;
    EXPECT_TRUE(
        verified.out.starts_with("GRPFILE.VDX: cannot read " + at.kept("GRPFILE.VDX") + " (error 5: access denied)\n"))
        << verified.out;
    const test::ProcessResult back = test::run_process(RECONV2_PATH, {"--restore", at.backup, at.dir});
    EXPECT_EQ(back.exit_status, 1);
    EXPECT_NE(back.out.find("\n" + at.kept("GRPFILE.VDX") +
                            " is a symbolic link, not a file the backup kept; GRPFILE.VDX left as it is\n"),
              std::string::npos)
        << back.out;
}

// A node file of many pieces: the backup's record loop digests its chunks on its workers,
// the restore its pieces on its own, on one core, two and all, and the old files come
// back whole (also under ThreadSanitizer, tools/sanitize.sh).
TEST(WayBackDigests, ALargeInstallationGoesBackOnAnyNumberOfCores) {
    Installation at;
    samples::write_sample_installation(at.dir, 30, 40, 30000);
    ASSERT_EQ(test::run_process(RECONV1_PATH, {at.dir}).exit_status, 0);
    const Listing before = listing(at.dir);
    for (const std::optional<unsigned> cores :
         {std::optional<unsigned>{1u}, std::optional<unsigned>{2u}, std::optional<unsigned>{}}) {
        SCOPED_TRACE(cores ? std::to_string(*cores) + " cores" : "all cores");
        fs::remove_all(at.backup);
        test::ProcessOptions options;
        options.cores = cores;
        ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir}, options).exit_status, 0);
        const test::ProcessResult back = test::run_process(RECONV2_PATH, {"--restore", at.backup, at.dir}, options);
        EXPECT_EQ(back.exit_status, 0) << back.out << back.err;
        const Listing after = listing(at.dir);
        for (const auto& [name, entry] : before) EXPECT_EQ(after.at(name).bytes, entry.bytes) << name;
    }
}

// The digest of `bytes` as a digest file holds it, taken the way its format tells to take
// it by hand: the SHA-256 of the SHA-256 digests of its pieces of `piece` bytes in order.
Sha256::Digest digest_by_pieces(const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    Sha256 of_pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const Sha256::Digest one = Sha256::of({bytes.data() + at, std::min(piece, bytes.size() - at)});
        of_pieces.add(one);
    }
    return of_pieces.finish();
}

// The digest file holds what its format says, for files of one piece and of many: the
// kept file as the host tells it, the digest of its content, and the new file's size and
// digest, in pieces of the records the format names.
TEST(WayBackDigests, TheDigestFileHoldsTheKeptFileAndTheNewFileByPieces) {
    Installation at;
    samples::write_sample_installation(at.dir, 30, 40, 30000);
    ASSERT_EQ(test::run_process(RECONV1_PATH, {at.dir}).exit_status, 0);
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir}).exit_status, 0);
    for (const DataFileKind& kind : data_file_kinds()) {
        SCOPED_TRACE(kind.data_name);
        const std::optional<FileDigests> digests =
            read_digest_file_text(kind, test::read_text(at.kept(kind.digest_name)));
        ASSERT_TRUE(digests.has_value());
        struct stat kept {};
        ASSERT_EQ(::stat(at.kept(kind.data_name).c_str(), &kept), 0);
        EXPECT_EQ(digests->kept.number, kept.st_ino);
        EXPECT_EQ(digests->kept.size, static_cast<std::uint64_t>(kept.st_size));
        EXPECT_EQ(digests->kept.modified, kept.st_mtim.tv_sec * 1'000'000'000LL + kept.st_mtim.tv_nsec);
        const std::vector<std::uint8_t> old_bytes = test::read_bytes(at.kept(kind.data_name)),
                                        new_bytes = test::read_bytes(at.data(kind));
        const std::uint64_t per_piece = digests->records_per_piece;
        EXPECT_EQ(digests->kept_digest, digest_by_pieces(old_bytes, per_piece * kind.old_record_size));
        EXPECT_EQ(digests->made_bytes, new_bytes.size());
        EXPECT_EQ(digests->made_digest, digest_by_pieces(new_bytes, per_piece * kind.new_record_size));
        if (kind.data_name == "NODEFILE.VDX") {
            EXPECT_GT(new_bytes.size(), 2 * per_piece * kind.new_record_size) << "a file of many pieces";
        }
    }
}

// A file system of its own for BACKUP, of `size` bytes.
class OwnFileSystem {
public:
    OwnFileSystem(const std::string& path, const std::string& size) : path_(path) {
        fs::create_directory(path);
        if (!test::running_as_root()) {
            refused_ = "needs root to mount a file system";
        } else if (::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) != 0) {
            refused_ = std::string("the host refuses a tmpfs: ") + std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~OwnFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    const std::string& refused() const { return refused_; }

private:
    std::string path_, refused_;
    bool mounted_ = false;
};

// A POSIX access list with a named user, in the form the kernel stores it.
std::vector<std::uint8_t> access_list_naming(std::uint32_t user) {
    std::vector<std::uint8_t> list{2, 0, 0, 0};
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        for (int i = 0; i < 2; ++i) list.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) list.push_back(static_cast<std::uint8_t>(perm >> (8 * i)));
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    };
    entry(0x01, 6, 0xffffffff);  // the owner
    entry(0x02, 4, user);        // the named user
    entry(0x04, 4, 0xffffffff);  // the group
    entry(0x10, 4, 0xffffffff);  // the mask
    entry(0x20, 0, 0xffffffff);  // others
    return list;
}

std::vector<std::uint8_t> access_list_of(const std::string& path) {
    std::vector<std::uint8_t> list(256);
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size());
    list.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return list;
}

TEST(Backup, OnAnotherFileSystemKeepsADurableCopyWithOwnerBitsAccessListAndTimes) {
    Installation at;
    const OwnFileSystem other(at.backup, "8m");
    if (!other.refused().empty()) GTEST_SKIP() << other.refused();
    fs::remove(at.backup + "/lost+found");
    const std::string node = at.data(node_file());
    ::chown(node.c_str(), test::kNobodyUid, test::kNobodyUid);
    ::chmod(node.c_str(), 0640);
    const std::vector<std::uint8_t> list = access_list_naming(4321);
    if (::setxattr(node.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "the data directory's file system takes no access list";
    const struct timespec times[2] = {{1000000000, 111}, {1200000000, 222}};
    ASSERT_EQ(::utimensat(AT_FDCWD, node.c_str(), times, 0), 0);
    const Listing before = listing(at.dir);

    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, lines_for("The old data files are kept in " + at.backup + "/", " successfully converted"));
    const struct stat kept = stat_of(at.kept(node_file().data_name));
    EXPECT_NE(kept.st_dev, stat_of(at.dir).st_dev);
    EXPECT_EQ(kept.st_uid, test::kNobodyUid);
    EXPECT_EQ(kept.st_gid, test::kNobodyUid);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
    EXPECT_EQ(kept.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(kept.st_mtim.tv_nsec, 222);
    EXPECT_EQ(access_list_of(at.kept(node_file().data_name)), list);
    for (const DataFileKind& kind : data_file_kinds())
        EXPECT_EQ(test::read_bytes(at.kept(kind.data_name)), before.at(std::string(kind.data_name)).bytes);
    EXPECT_EQ(test::run_process(RECONV_VERIFY_PATH, {at.backup, at.dir}).exit_status, 0);

    EXPECT_EQ(test::run_process(RECONV2_PATH, {"--restore", at.backup, at.dir}).exit_status, 0);
    const Listing after = listing(at.dir);
    for (const auto& [name, entry] : before) {
        EXPECT_EQ(after.at(name).bytes, entry.bytes) << name;
        EXPECT_EQ(after.at(name).mode, entry.mode) << name;
        EXPECT_EQ(after.at(name).owner, entry.owner) << name;
    }
    EXPECT_EQ(access_list_of(node), list);
}

// The backup's disk full at the area file: the dry run tells the file that could not be
// kept there, with the room its copies need and that free, and ends as the real run does;
// the real run ends with a full disk at that file, nothing of it kept and nothing replaced,
// never a pass-over and a status of 0.
TEST(Backup, AFullBackupDiskEndsTheRunWithNothingReplaced) {
    Installation at;
    // Room for the group file and its values, not for the area file.
    const OwnFileSystem small(at.backup, "40k");
    if (!small.refused().empty()) GTEST_SKIP() << small.refused();
    samples::write_sample_installation(at.dir, 3, 30, 5);
    ASSERT_EQ(test::run_process(RECONV1_PATH, {at.dir}).exit_status, 0);
    const Listing before = listing(at.dir);
    const std::string area_copies =
        std::to_string(before.at("FAREAS.VDX").bytes.size() + before.at("FAREAS.TXT").bytes.size());

    const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"-n", "--backup", at.backup, at.dir});
    EXPECT_EQ(dry.exit_status, 1);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        dry.out,
        testing::internal::RE(test::kConverterBanner + "The old data files would be kept in " + at.backup +
                              "/\nGRPFILE\\.VDX can be converted, 3 records\nFAREAS\\.VDX cannot be kept in " +
                              at.backup + "/: its copy and that of FAREAS\\.TXT need " + area_copies +
                              " bytes there, [0-9]+ with the digest file FAREAS\\.SUM, and [0-9]+ bytes are free "
                              "there\na real run ends here with "
                              "run-time error 144; NODEFILE\\.VDX is not looked at\n")))
        << dry.out;
    EXPECT_TRUE(listing(at.dir) == before);

    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    EXPECT_EQ(run.exit_status, 144);
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        run.err, testing::internal::RE("Runtime error 144 at [0-9A-F]{8} TID=[0-9]+\\.\r\n")))
        << run.err;
    EXPECT_EQ(run.out, test::kConverterBanner + "The old data files are kept in " + at.backup +
                           "/\nGRPFILE.VDX successfully converted\nkeeping FAREAS.VDX in " + at.backup +
                           "/ failed (error 144: the disk is full), FAREAS.VDX left as it was\n");
    EXPECT_EQ(test::read_bytes(at.data(area_file())), before.at("FAREAS.VDX").bytes);
    EXPECT_EQ(test::read_bytes(at.data(node_file())), before.at("NODEFILE.VDX").bytes);
    EXPECT_FALSE(test::file_exists(at.kept("FAREAS.VDX")));
    EXPECT_FALSE(test::file_exists(at.kept("FAREAS.TXT")));
    EXPECT_FALSE(test::file_exists(at.dir + "/FAREAS.TMP"));
}

TEST(Backup, TheDryRunsChangeNothing) {
    Installation at;
    const Listing before = listing(at.dir);
    const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"--backup", at.backup, "-n", at.dir});
    EXPECT_EQ(dry.exit_status, 0);
    EXPECT_EQ(dry.out, test::kConverterBanner + "The old data files would be kept in " + at.backup +
                           "/\nGRPFILE.VDX can be converted, 3 records\nFAREAS.VDX can be converted, 2 records\n"
                           "NODEFILE.VDX can be converted, 5 records\n");
    EXPECT_FALSE(test::file_exists(at.backup));
    EXPECT_TRUE(listing(at.dir) == before);

    fs::create_directory(at.backup);
    EXPECT_EQ(test::run_process(RECONV2_PATH, {"-n", "--backup", at.backup, "--", at.dir}).exit_status, 0);
    EXPECT_TRUE(fs::is_empty(at.backup));
    EXPECT_TRUE(listing(at.dir) == before);

    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir}).exit_status, 0);
    const Listing converted = listing(at.dir), kept = listing(at.backup);
    const test::ProcessResult back = test::run_process(RECONV2_PATH, {"--restore", at.backup, "--dry-run", at.dir});
    EXPECT_EQ(back.exit_status, 0);
    EXPECT_EQ(back.out, lines_for("The old data files would be put back from " + at.backup + "/",
                                  " can be restored from " + at.backup + "/"));
    EXPECT_TRUE(listing(at.dir) == converted);
    EXPECT_TRUE(listing(at.backup) == kept);
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // @ the data directory, % the backup directory
    std::string line;                    // the line on standard error, % the backup directory
    int status;
    bool wrong_usage = true;  // then "Try 'reconv2 --help'." follows the line
};

const Refusal kRefusals[] = {
    {"backup without its directory", {"--backup"}, "reconv2: --backup needs a directory", 2},
    {"backup with an empty directory", {"--backup", "", "@"}, "reconv2: --backup needs a directory", 2},
    {"restore without its directory", {"@", "--restore"}, "reconv2: one data directory only, and nothing after it", 2},
    {"restore after the end of the options",
     {"--", "--restore", "%"},
     "reconv2: one data directory only, and nothing after it",
     2},
    {"both", {"--backup", "%", "--restore", "%"}, "reconv2: --backup and --restore cannot be given together", 2},
    {"backup twice", {"--backup", "%", "--backup", "%"}, "reconv2: --backup is given twice", 2},
    {"dry run twice", {"-n", "--backup", "%", "--dry-run", "@"}, "reconv2: --dry-run is given twice", 2},
    {"dry run twice alone", {"-n", "-n", "@"}, "reconv2: -n is given twice", 2},
    {"an unknown option among them", {"--backup", "%", "-x", "@"}, "reconv2: unknown option -x", 2},
    {"an option after the directory",
     {"--backup", "%", "@", "-n"},
     "reconv2: one data directory only, and nothing after it",
     2},
    {"a backup that is not empty",
     {"--backup", "@", "@"},
     "reconv2: '%' is neither a new directory nor an empty one",
     2,
     false},
    {"a restore from nothing", {"--restore", "%", "@"}, "reconv2: there is no directory '%' to restore from", 2, false},
    // Each directory behind "=" as well.
    {"backup with nothing behind its equals sign", {"--backup=", "@"}, "reconv2: --backup needs a directory", 2},
    {"restore with nothing behind its equals sign", {"--restore=", "@"}, "reconv2: --restore needs a directory", 2},
    {"backup twice, once behind an equals sign",
     {"--backup=%", "--backup", "%", "@"},
     "reconv2: --backup is given twice",
     2},
    {"both behind equals signs",
     {"--backup=%", "--restore=%", "@"},
     "reconv2: --backup and --restore cannot be given together",
     2},
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class BackupRefused : public testing::TestWithParam<Refusal> {};

TEST_P(BackupRefused, BeforeTheBannerTouchingNothing) {
    const Refusal& row = GetParam();
    Installation at;
    const Listing before = listing(at.dir);
    std::string named = at.backup;
    std::vector<std::string> arguments;
    for (std::string argument : row.arguments) {
        if (argument == "@") argument = at.dir;
        if (const auto percent = argument.find('%'); percent != std::string::npos)
            argument.replace(percent, 1, at.backup);
        arguments.push_back(argument);
    }
    if (row.arguments.size() > 1 && row.arguments[1] == "@") named = at.dir;
    std::string line = row.line;
    if (const auto at_sign = line.find('%'); at_sign != std::string::npos) line.replace(at_sign, 1, named);
    const test::ProcessResult result = test::run_process(RECONV2_PATH, arguments);
    EXPECT_EQ(result.exit_status, row.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, line + (row.wrong_usage ? "\nTry 'reconv2 --help'.\n" : "\n"));
    EXPECT_FALSE(test::file_exists(at.backup));
    EXPECT_TRUE(listing(at.dir) == before);
}

INSTANTIATE_TEST_SUITE_P(Rows, BackupRefused, testing::ValuesIn(kRefusals), test::row_name<Refusal>);

TEST(BackupRefused, ABackupDirectoryAnotherRunHolds) {
    Installation at;
    fs::create_directory(at.backup);
    const int held = ::open(at.backup.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const test::ProcessResult locked = test::run_process(RECONV2_PATH, {"--backup", at.backup, at.dir});
    ::close(held);
    EXPECT_EQ(locked.exit_status, 32);
    EXPECT_EQ(locked.err, "reconv2: another reconv2 is working with '" + at.backup + "/'\n");
    EXPECT_EQ(locked.out, "");
}

// A backup directory named through another account's link is refused as the data
// directory is: the old files are never kept in, nor put back from, a place that account
// chose. The link and the directory it leads to have different owners, neither root.
TEST(BackupRefused, AWayThroughAnotherAccountsLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the link and its target other owners";
    for (const char* option : {"--backup", "--restore"}) {
        SCOPED_TRACE(option);
        Installation at;
        const std::string elsewhere = at.root.file("elsewhere");
        fs::create_directory(elsewhere);
        ASSERT_EQ(::chown(elsewhere.c_str(), 1000, 1000), 0);
        fs::create_directory_symlink(elsewhere, at.backup);
        ASSERT_EQ(::lchown(at.backup.c_str(), 65534, 65534), 0);
        const Listing before = listing(at.dir);
        const test::ProcessResult result = test::run_process(RECONV2_PATH, {option, at.backup, at.dir});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "reconv2: '" + at.backup + "/': the link '" + at.backup + "' is another account's, not followed\n");
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_TRUE(listing(at.dir) == before);
    }
}

// A new backup directory's way is walked as an existing one's is, before anything is made:
// another account's link on it refuses the run, in the dry run as in the real one, and
// leaves no entry anywhere, least of all in the directory the link leads to.
TEST(BackupRefused, ALinkOnTheWayToANewBackupMakesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the link and its target other owners";
    Installation at;
    const std::string decoy = at.root.file("decoy"), secret = at.root.file("secret");
    fs::create_directory(decoy);
    fs::create_directory(secret);
    ::chmod(secret.c_str(), 0700);
    fs::create_directory_symlink(secret, decoy + "/L");
    ASSERT_EQ(::lchown((decoy + "/L").c_str(), test::kNobodyUid, test::kNobodyUid), 0);
    const Listing before = listing(at.dir);
    const std::string backup = decoy + "/L/bk";
    for (const char* dry : {"-n", ""}) {
        SCOPED_TRACE(*dry != '\0' ? "dry run" : "real run");
        std::vector<std::string> arguments{"--backup", backup, at.dir};
        if (*dry != '\0') arguments.insert(arguments.begin(), dry);
        const test::ProcessResult result = test::run_process(RECONV2_PATH, arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "reconv2: '" + backup + "/': the link '" + decoy + "/L' is another account's, not followed\n");
        EXPECT_TRUE(fs::is_empty(secret));
        EXPECT_EQ(std::distance(fs::directory_iterator(decoy), fs::directory_iterator{}), 1);
        EXPECT_TRUE(listing(at.dir) == before);
    }
}

// A new backup directory is made where the walk led, through the links this account set
// itself, as a directory of its own that no other account may enter.
TEST(Backup, ANewBackupIsMadePrivateWhereTheWalkLeadsThroughTrustedLinks) {
    Installation at;
    const std::string real = at.root.file("real");
    fs::create_directory(real);
    fs::create_directory_symlink(real, at.root.file("via"));
    const std::string backup = at.root.file("via") + "/bk";
    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--backup", backup, at.dir});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const struct stat made = stat_of(real + "/bk");
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    EXPECT_EQ(made.st_uid, ::geteuid());
    EXPECT_TRUE(test::file_exists(real + "/bk/GRPFILE.VDX"));
}

// Whatever stands under a new backup directory's name is never followed, nor taken for
// it: a link that leads nowhere makes nothing where it leads.
TEST(BackupRefused, ALinkLeadingNowhereUnderTheBackupsName) {
    Installation at;
    const std::string nowhere = at.root.file("nowhere");
    fs::create_directory_symlink(nowhere, at.backup);
    for (const char* dry : {"-n", ""}) {
        SCOPED_TRACE(*dry != '\0' ? "dry run" : "real run");
        std::vector<std::string> arguments{"--backup", at.backup, at.dir};
        if (*dry != '\0') arguments.insert(arguments.begin(), dry);
        const test::ProcessResult result = test::run_process(RECONV2_PATH, arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.err, "reconv2: '" + at.backup + "' is neither a new directory nor an empty one\n");
        EXPECT_FALSE(test::file_exists(nowhere));
    }
}

// The dry run refuses a new backup directory that the real run could not make, with the
// real run's line: its 0 promises that the real run gets past it.
TEST(BackupRefused, TheDryRunRefusesANewBackupTheRealRunCouldNotMake) {
    struct Case {
        const char* name;
        std::string backup;                  // below the installation's root
        std::optional<unsigned> run_as_uid;  // the account that runs both
        std::string why;                     // behind "cannot create the directory '...' "
    };
    Installation at;
    const std::string closed = at.root.file("closed");
    fs::create_directory(closed);
    ::chmod(closed.c_str(), 0755);
    std::vector<Case> cases = {
        {"a parent that is not there", at.root.file("none/bk"), {}, "(error 2: file not found)"}};
    if (::geteuid() == 0)
        cases.push_back(
            {"a parent this account may not write", closed + "/bk", test::kNobodyUid, "(error 5: access denied)"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProcessOptions options;
        options.run_as_uid = c.run_as_uid;
        const std::string line = "reconv2: cannot create the directory '" + c.backup + "' " + c.why + "\n";
        for (const char* dry : {"-n", ""}) {
            std::vector<std::string> arguments{"--backup", c.backup, at.dir};
            if (*dry != '\0') arguments.insert(arguments.begin(), dry);
            const test::ProcessResult result = test::run_process(RECONV2_PATH, arguments, options);
            EXPECT_EQ(result.exit_status, 2) << dry;
            EXPECT_EQ(result.err, line) << dry;
        }
        EXPECT_FALSE(test::file_exists(c.backup));
    }
}

}  // namespace
}  // namespace reconv
