// Both programs in a data directory that belongs to another account, run by root or by
// that account: links, stale files and special files planted under the names they
// create or read, a second program working in the same directory, owners and modes of
// the files they write, and directories they may not read, may not write, or that lie
// deeper than a path the host takes in one call.
//
// Every run must leave each data file's name with its old bytes or its complete new
// file, and nothing outside the data directory changed: a decoy beside it is compared
// entry by entry before and after.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <thread>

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
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Both program paths are made absolute while the test still stands in its own working directory.
// The runs below give their child another one, and a relative path could then name nothing.
const std::string kScanner = fs::absolute(RECONV1_PATH).string();
const std::string kConverter = fs::absolute(RECONV2_PATH).string();

// The number serves both as a user id and as a group id: the ownership tests chown to
// kOther:kOther and expect that pair back on the files the programs write.
constexpr unsigned kOther = test::kNobodyUid;  // the account the installation belongs to
constexpr unsigned kForeignGroup = 12345;      // a group that account is not in
constexpr unsigned kStranger = 4321;           // a third account

std::string banner(bool converter) { return converter ? test::kConverterBanner : test::kScannerBanner; }

// The index f runs from 0 to 2 through the whole test. The rows below tie 0 to GRPFILE, 1 to
// FAREAS and 2 to NODEFILE, which is also the order of the console lines, so reordering
// data_file_kinds() would upset the literal names used here.
std::string data_name(std::size_t f) { return std::string(data_file_kinds()[f].data_name); }
std::string value_name(std::size_t f) { return std::string(data_file_kinds()[f].value_name); }
std::string temp_name(std::size_t f) { return std::string(data_file_kinds()[f].temp_name); }
// This and converted() give a console line without its newline, because console() adds one.
// lock_line() is compared directly with the error output and so carries its own newline.
std::string scanned(std::size_t f) { return data_name(f) + " scanned correctly"; }
std::string converted(std::size_t f) { return data_name(f) + " successfully converted"; }
std::string program_name(bool converter) { return converter ? "reconv2" : "reconv1"; }
// The directory is passed without a trailing slash and the expected message shows one, so a caller
// that passed "/x/" would expect "/x//".
std::string lock_line(bool converter, const std::string& dir) {
    return program_name(converter) + ": another reconv1 or reconv2 is working in '" + dir + "/'\n";
}

// What a clean migration leaves: the old files, the value files the scanner writes for
// them and the files the converter makes of them.
struct Reference {
    // The order matters. The old bytes are read before any run overwrites them, and the scanner
    // runs before the converter, which needs the value files. The value files are read last, so
    // `values` is what stands once both programs have finished. The checks are EXPECT, since a
    // constructor cannot return early the way ASSERT does.
    Reference(std::size_t groups, std::size_t areas, std::size_t nodes) {
        const std::string dir = root.file("data");
        fs::create_directory(dir);
        samples::write_sample_installation(dir, groups, areas, nodes);
        for (std::size_t f = 0; f < 3; ++f) old_files[f] = test::read_bytes(dir + "/" + data_name(f));
        test::ProcessOptions options;
        options.environment = {{"VELDOR", dir}};
        EXPECT_EQ(test::run_process(kScanner, {}, options).exit_status, 0);
        EXPECT_EQ(test::run_process(kConverter, {}, options).exit_status, 0);
        for (std::size_t f = 0; f < 3; ++f) {
            new_files[f] = test::read_bytes(dir + "/" + data_name(f));
            values[f] = test::read_bytes(dir + "/" + value_name(f));
            // If old and new bytes were equal, no later comparison could tell a converted file
            // from one left alone, so the reference itself insists that they differ.
            EXPECT_NE(new_files[f], old_files[f]);
        }
    }
    test::TempDir root;
    Bytes old_files[3], new_files[3], values[3];
};

// Built on the first call and shared afterwards, so the two programs run for it once per test
// process, inside whichever test asks first. The counts 3, 5 and 7 must equal those in Site's
// constructor: results there are compared with these bytes.
const Reference& small() {
    static const Reference r(3, 5, 7);
    return r;
}

// ---------------------------------------------------------------------------------------
// Snapshots of directory trees, to show what a run did not touch.

struct Node {
    // Filled by lstat, so for a symbolic link it describes the link and not what it points at.
    struct stat st {};
    Bytes bytes;         // regular files
    std::string target;  // symbolic links
};
using Tree = std::map<std::string, Node>;  // "" is the directory itself

Tree snapshot(const std::string& dir) {
    Tree tree;
    auto add = [&](const std::string& key, const fs::path& path) {
        Node node;
        // An entry that cannot be examined is left out rather than reported here. It then shows up
        // in expect_same_tree as a missing name or a different count.
        if (::lstat(path.c_str(), &node.st) != 0) return;
        // Only regular files are opened. Reading a planted FIFO would block the test itself, and a
        // link's target is recorded as text instead of being followed.
        if (S_ISREG(node.st.st_mode)) node.bytes = test::read_bytes(path.string());
        if (S_ISLNK(node.st.st_mode)) node.target = fs::read_symlink(path).string();
        tree[key] = std::move(node);
    };
    add("", dir);
    // The iterator's default options do not descend through links to directories, so the walk
    // stays inside the tree.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        add(fs::relative(entry.path(), dir).string(), entry.path());
    return tree;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// `strict`: not even the inode's change time or link count moved (nothing was linked,
// unlinked, chowned or chmodded). Otherwise the content, type, owner, mode, inode and
// modification time.
void expect_same_tree(const Tree& before, const Tree& after, bool strict, const std::string& what) {
    // The loop below walks the earlier names only, so an added entry is noticed through this
    // count. An entry that went while another came leaves the count equal, but then the lookup of
    // the old name fails.
    EXPECT_EQ(before.size(), after.size()) << what << ": entries appeared or went";
    for (const auto& [name, was] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            ADD_FAILURE() << what << ": " << name << " is gone";
            continue;
        }
        const Node& now = it->second;
        // st_mode holds the file type as well as the permission bits, so a regular file that
        // became a link or a FIFO fails here too. Access times are not compared, as the reads of
        // snapshot() itself can move them.
        EXPECT_EQ(was.st.st_mode, now.st.st_mode) << what << ": " << name;
        EXPECT_EQ(was.st.st_uid, now.st.st_uid) << what << ": " << name;
        EXPECT_EQ(was.st.st_gid, now.st.st_gid) << what << ": " << name;
        // The inode number can show a file that was replaced by a copy with equal bytes, which the
        // comparison of contents would miss.
        EXPECT_EQ(was.st.st_ino, now.st.st_ino) << what << ": " << name;
        EXPECT_TRUE(same_time(was.st.st_mtim, now.st.st_mtim)) << what << ": " << name << " was modified";
        // Compared inside EXPECT_TRUE so that a failure prints the file's name and not its bytes.
        EXPECT_TRUE(was.bytes == now.bytes) << what << ": " << name << " has other bytes";
        EXPECT_EQ(was.target, now.target) << what << ": " << name;
        // A harmless run can change these two. When a planted hard link to the decoy is replaced
        // by a new file, the decoy's link count falls from 2 to 1 and its change time moves,
        // though nobody wrote to it. Such scenarios must compare with strict off.
        if (strict) {
            EXPECT_EQ(was.st.st_nlink, now.st.st_nlink) << what << ": " << name;
            EXPECT_TRUE(same_time(was.st.st_ctim, now.st.st_ctim)) << what << ": " << name << " was changed";
        }
    }
}

// Modes are compared as text so that a failure reads 0640 and not 416. The leading zero is always
// printed, so 0 itself becomes "00".
std::string octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", mode);
    return text;
}

// A failed lstat is recorded and a zeroed status returned. The test goes on, and the checks of
// type and owner that follow may fail as well.
struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// ---------------------------------------------------------------------------------------
// A data directory with the small installation, and beside it a directory of things no
// run may change: a decoy that planted links point at.

struct Site {
    // With scanned_before the reference value files are copied in instead of running the scanner,
    // which gives the converter what it needs without depending on a scan in the same test.
    // Without it the directory holds the three data files alone.
    explicit Site(bool scanned_before) {
        fs::create_directory(dir());
        fs::create_directory(outside());
        samples::write_sample_installation(dir(), 3, 5, 7);
        if (scanned_before)
            for (std::size_t f = 0; f < 3; ++f) samples::write_file(path(value_name(f)), small().values[f]);
        // The decoy has plenty of text, so a write through a planted link, a truncation or an
        // appended line would all change its bytes.
        std::string text;
        for (int i = 0; i < 200; ++i) text += "decoy line " + std::to_string(i) + ": no run may change this\r\n";
        test::write_text(decoy(), text);
    }
    // Call after the scenario has planted its files: the state that must stay.
    void seal() { outside_before = snapshot(outside()); }
    void expect_outside_unchanged() const {
        // Not strict, because replacing a planted hard link rightly lowers the decoy's link count.
        // The outside directory's own modification time is compared, so a file created there and
        // removed again is noticed as well.
        expect_same_tree(outside_before, snapshot(outside()), false, "outside the data directory");
        // The iterator does not report "." and "..", so the two entries are "data" and "outside".
        // Anything else would be a file that a program dropped in its working directory, which is
        // this scratch directory in most runs.
        EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 2)
            << "only the data directory and its neighbour stand in the scratch directory";
    }

    std::string dir() const { return root.file("data"); }
    std::string outside() const { return root.file("outside"); }
    std::string decoy() const { return root.file("outside/decoy.txt"); }
    std::string path(std::string_view name) const { return dir() + "/" + std::string(name); }

    test::TempDir root;
    Tree outside_before;
};

// lchown changes a link itself and never its target. As in the helpers below, a failing ASSERT
// returns from this function only: the failure is recorded, but the calling test carries on.
void chown_path(const std::string& path, unsigned uid, unsigned gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}
// chmod follows symbolic links, unlike the lchown above, so it is to be given real files and
// directories only.
void chmod_path(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The address starts zeroed and the length check is strictly less than the buffer, so at least
    // one zero byte always ends the copied path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // bind creates the socket's name in the file system and fails if the name is taken, so callers
    // remove the old file first. Closing the descriptor afterwards leaves the name in place, with
    // nobody listening behind it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Console lines, "@" standing for the data directory with its '/'.
std::string console(bool converter, const std::vector<std::string>& lines, const std::string& dir) {
    std::string text = banner(converter);
    // Each line is taken by value because the '@' is replaced in it. The shared lists of expected
    // lines must keep theirs for the next directory.
    for (std::string line : lines) {
        // Only the first '@' is replaced. With dir "/t/data", "Unable to find @GRPFILE.VDX"
        // becomes "Unable to find /t/data/GRPFILE.VDX", while a line without '@' stays as it is.
        if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, dir + "/");
        text += line + "\n";
    }
    return text;
}

// The data directory is named through VELDOR while the working directory is given separately, so a
// program that wrongly used its current directory would leave traces beside the data. An empty uid
// runs the program as the test's own account.
test::ProcessResult run(bool converter, const std::string& dir, const std::string& cwd,
                        std::optional<unsigned> uid = std::nullopt, std::optional<unsigned> gid = std::nullopt) {
    test::ProcessOptions options;
    options.environment = {{"VELDOR", dir}};
    options.working_directory = cwd;
    options.run_as_uid = uid;
    options.run_as_gid = gid;
    options.alarm_seconds = 30;  // a program that blocks on a planted FIFO fails, not hangs
    return test::run_process(converter ? kConverter : kScanner, {}, options);
}

// ---------------------------------------------------------------------------------------
// Names planted before a run, by whoever runs the tests (root in CI).

struct Planted {
    // The name also identifies the row in test output, so it should be unique and say what is
    // planted where.
    const char* name;
    bool converter;  // the program run; the scanner otherwise
    std::function<void(Site&)> plant;
    std::vector<std::string> lines;  // behind the banner
    // May be empty: rows that need nothing beyond the common checks pass nullptr, and the test
    // looks before it calls.
    std::function<void(const Site&)> check;
};

void expect_regular_with(const Site& site, const std::string& name, const Bytes& bytes) {
    // The status comes from lstat, so a link that leads to the right bytes still fails. The link
    // count of 1 proves that the new file shares its inode with no other name, such as the data
    // file or the decoy it was planted as a link to.
    const struct stat st = lstat_of(site.path(name));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is no regular file";
    EXPECT_EQ(st.st_nlink, 1u) << name;
    EXPECT_TRUE(test::read_bytes(site.path(name)) == bytes) << name;
}

void expect_kind(const Site& site, const std::string& name, mode_t type) {
    EXPECT_EQ(lstat_of(site.path(name)).st_mode & S_IFMT, type) << name;
}

// These lists must stand above kPlanted. Objects at namespace scope in one source file are
// initialised in the order they are written, and the table copies the lists into its rows.
const std::vector<std::string> kAllScanned = {scanned(0), scanned(1), scanned(2)};
const std::vector<std::string> kAllConverted = {converted(0), converted(1), converted(2)};

// A scanner row starts from data files alone, a converter row from data files and matching value
// files, because the test builds its Site from the row's `converter` flag. To free a name that is
// already taken, a plant has to remove the file first.
const Planted kPlanted[] = {
    // The scanner's value files: whatever stands under the name is replaced by a new file.
    {"value file a symbolic link to a file outside", false,
     [](Site& s) { fs::create_symlink(s.decoy(), s.path("NODEFILE.TXT")); }, kAllScanned, nullptr},
    {"value file a symbolic link to its data file", false,
     [](Site& s) { fs::create_symlink("GRPFILE.VDX", s.path("GRPFILE.TXT")); }, kAllScanned, nullptr},
    {"value file a hard link to its data file", false,
     [](Site& s) { fs::create_hard_link(s.path("GRPFILE.VDX"), s.path("GRPFILE.TXT")); }, kAllScanned,
     [](const Site& s) { EXPECT_EQ(lstat_of(s.path("GRPFILE.VDX")).st_nlink, 1u); }},
    {"value file a hard link to a file outside", false,
     [](Site& s) { fs::create_hard_link(s.decoy(), s.path("FAREAS.TXT")); }, kAllScanned, nullptr},
    {"value file a FIFO", false, [](Site& s) { ASSERT_EQ(::mkfifo(s.path("GRPFILE.TXT").c_str(), 0666), 0); },
     kAllScanned, nullptr},
    // Lines the scanner does not write are kept aside, never lost.
    {"value file a stale longer file",
     false,
     [](Site& s) { test::write_text(s.path("FAREAS.TXT"), std::string(100000, '7')); },
     {scanned(0), scanned(1) + "; the old FAREAS.TXT differs from the scan in line 1 and is kept as FAREAS.TXT.edited",
      scanned(2)},
     [](const Site& s) {
         EXPECT_EQ(test::read_text(s.path("FAREAS.TXT.edited")), std::string(100000, '7'));
         expect_regular_with(s, "FAREAS.TXT", small().values[1]);
     }},
    // What the scanner reads: special files never block and count as files that do not open.
    {"data file a FIFO, scanned",
     false,
     [](Site& s) {
         // The data file has to go first, since mkfifo does not replace an existing name. Opening
         // a FIFO for reading with no writer normally blocks, and the alarm set in run() would
         // turn that into a visible signal.
         fs::remove(s.path("GRPFILE.VDX"));
         ASSERT_EQ(::mkfifo(s.path("GRPFILE.VDX").c_str(), 0666), 0);
     },
     {"Unable to find @GRPFILE.VDX", scanned(1), scanned(2)},
     [](const Site& s) {
         // The FIFO is still in place, and no value file was made for a data file that could not
         // be read.
         expect_kind(s, "GRPFILE.VDX", S_IFIFO);
         EXPECT_FALSE(test::file_exists(s.path("GRPFILE.TXT")));
     }},
    {"data file a link to an endless device, scanned",
     false,
     [](Site& s) {
         // /dev/zero never reaches an end of file, so a program that read it to the end would run
         // until the alarm ends it.
         fs::remove(s.path("NODEFILE.VDX"));
         fs::create_symlink("/dev/zero", s.path("NODEFILE.VDX"));
     },
     {scanned(0), scanned(1), "Unable to find @NODEFILE.VDX"},
     [](const Site& s) { EXPECT_FALSE(test::file_exists(s.path("NODEFILE.TXT"))); }},
    {"data file a symbolic link to a regular file outside, scanned", false,
     [](Site& s) {
         // The real file moves outside before the seal, so it belongs to what must not change. The
         // link text is resolved from the directory holding the link, so "../outside/areas.bin"
         // leads from data/ to its neighbour.
         fs::rename(s.path("FAREAS.VDX"), s.root.file("outside/areas.bin"));
         fs::create_symlink("../outside/areas.bin", s.path("FAREAS.VDX"));
     },
     kAllScanned, [](const Site& s) { EXPECT_TRUE(fs::is_symlink(s.path("FAREAS.VDX"))); }},

    // The converter's temporary files: whatever stands there goes, a new file takes its place.
    {"temporary file a symbolic link to a file outside", true,
     [](Site& s) { fs::create_symlink(s.decoy(), s.path("GRPFILE.TMP")); }, kAllConverted, nullptr},
    {"temporary file a symbolic link to an endless device", true,
     [](Site& s) { fs::create_symlink("/dev/zero", s.path("NODEFILE.TMP")); }, kAllConverted, nullptr},
    {"temporary file a hard link to its data file", true,
     [](Site& s) { fs::create_hard_link(s.path("FAREAS.VDX"), s.path("FAREAS.TMP")); }, kAllConverted, nullptr},
    {"temporary file a hard link to a file outside", true,
     [](Site& s) { fs::create_hard_link(s.decoy(), s.path("NODEFILE.TMP")); }, kAllConverted, nullptr},
    {"temporary file a stale longer file", true,
     [](Site& s) { test::write_text(s.path("GRPFILE.TMP"), std::string(100000, 'J')); }, kAllConverted, nullptr},
    {"temporary file a FIFO", true, [](Site& s) { ASSERT_EQ(::mkfifo(s.path("FAREAS.TMP").c_str(), 0666), 0); },
     kAllConverted, nullptr},
    {"temporary file a directory",
     true,
     [](Site& s) {
         // The file inside makes the directory impossible to remove with a plain rmdir and shows
         // afterwards whether anyone emptied it. The converter is expected to pass over this one
         // data file and still convert the other two.
         fs::create_directory(s.path("GRPFILE.TMP"));
         test::write_text(s.path("GRPFILE.TMP/inside"), "stays");
     },
     {"GRPFILE.TMP cannot be created (error 5: access denied), GRPFILE.VDX passed over", converted(1), converted(2)},
     [](const Site& s) {
         // Both the directory and its content survive, so the name was neither cleared nor renamed
         // out of the way.
         expect_kind(s, "GRPFILE.TMP", S_IFDIR);
         EXPECT_EQ(test::read_text(s.path("GRPFILE.TMP/inside")), "stays");
     }},
    // What the converter reads.
    {"value file a FIFO, converted",
     true,
     [](Site& s) {
         // The message expected for a value file carries the bare name, without '@', whereas the
         // one for a data file carries the whole path.
         fs::remove(s.path("NODEFILE.TXT"));
         ASSERT_EQ(::mkfifo(s.path("NODEFILE.TXT").c_str(), 0666), 0);
     },
     {converted(0), converted(1), "Unable to find NODEFILE.TXT, run RECONV1"},
     [](const Site& s) {
         expect_kind(s, "NODEFILE.TXT", S_IFIFO);
         // An empty NODEFILE.TMP is expected to remain: the temporary file is created even though
         // the value file turns out to be unusable. When the data file itself cannot be opened, as
         // in the FAREAS.VDX row below, there is no temporary file at all.
         expect_regular_with(s, "NODEFILE.TMP", {});
     }},
    {"value file a symbolic link to an endless device, converted",
     true,
     [](Site& s) {
         fs::remove(s.path("NODEFILE.TXT"));
         // Unlike a FIFO, this link opens at once and then delivers bytes without end, so a check
         // that only avoids blocking on open would not be enough.
         fs::create_symlink("/dev/zero", s.path("NODEFILE.TXT"));
     },
     {converted(0), converted(1), "Unable to find NODEFILE.TXT, run RECONV1"},
     [](const Site& s) { expect_regular_with(s, "NODEFILE.TMP", {}); }},
    {"value file a socket, converted",
     true,
     [](Site& s) {
         fs::remove(s.path("GRPFILE.TXT"));
         // A socket's name cannot be opened as a file at all, so this covers a failing open, where
         // the FIFO covers a blocking one and the device an endless read.
         make_socket(s.path("GRPFILE.TXT"));
     },
     {"Unable to find GRPFILE.TXT, run RECONV1", converted(1), converted(2)},
     [](const Site& s) {
         expect_kind(s, "GRPFILE.TXT", S_IFSOCK);
         expect_regular_with(s, "GRPFILE.TMP", {});
     }},
    {"data file a FIFO, converted",
     true,
     [](Site& s) {
         fs::remove(s.path("FAREAS.VDX"));
         ASSERT_EQ(::mkfifo(s.path("FAREAS.VDX").c_str(), 0666), 0);
     },
     {converted(0), "Unable to find @FAREAS.VDX", converted(2)},
     [](const Site& s) {
         // The FIFO stays where it was, and no temporary file was made for it.
         expect_kind(s, "FAREAS.VDX", S_IFIFO);
         EXPECT_FALSE(test::file_exists(s.path("FAREAS.TMP")));
     }},
    {"data file a symbolic link to a regular file outside, converted", true,
     [](Site& s) {
         // The common checks do the work for this row. GRPFILE.VDX must end up as a regular file
         // of its own with the new bytes, while groups.bin outside keeps the old ones, so the
         // converter reads through the link but replaces the link.
         fs::rename(s.path("GRPFILE.VDX"), s.root.file("outside/groups.bin"));
         fs::create_symlink("../outside/groups.bin", s.path("GRPFILE.VDX"));
     },
     kAllConverted, nullptr},
};

// GoogleTest finds this overload by argument lookup and prints the row's name. Without it, a
// failure would show the struct as raw bytes.
void PrintTo(const Planted& scenario, std::ostream* os) { *os << scenario.name; }

class PlantedName : public testing::TestWithParam<Planted> {};

// Plants a row's files, seals the outside, runs one program, then checks console and outside
// before looking at each data file. What happened to a file is taken from its console line and
// compared with the disk, so a program that reports one thing and does another fails.
TEST_P(PlantedName, IsReplacedOrPassedOverAndNothingOutsideChanges) {
    const Planted& scenario = GetParam();
    const bool converter = scenario.converter;
    Site site(converter);
    scenario.plant(site);
    site.seal();

    const test::ProcessResult result = run(converter, site.dir(), site.root.path());
    // A blocked program is ended by the alarm after 30 seconds, so it appears here as a signal and
    // not as a test that hangs.
    EXPECT_EQ(result.signal, 0) << "ended by a signal (SIGALRM: it blocked)";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, console(converter, scenario.lines, site.dir()));
    site.expect_outside_unchanged();

    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(data_name(f));
        const std::string data = site.path(data_name(f));
        // The newline belongs to the search. In the row with the stale longer file the line goes
        // on with "; the old FAREAS.TXT differs", so `done` is false there and the row's own check
        // looks at the value file instead.
        const bool done = result.out.find((converter ? converted(f) : scanned(f)) + "\n") != std::string::npos;
        struct stat st {};
        // stat follows links here, so a data file that is a link to a regular file goes on to the
        // byte checks. A FIFO or a link to a device ends at the `continue`, before anything tries
        // to read it.
        if (::stat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            EXPECT_FALSE(done) << "a special file is never taken for data";
            continue;
        }
        if (converter && done) {
            // The new file stands under the name itself, whole, not behind a link.
            expect_regular_with(site, data_name(f), small().new_files[f]);
            EXPECT_FALSE(test::file_exists(site.path(temp_name(f))));
        } else {
            // Reached by every scanner row and by converter rows whose file was passed over. In
            // both cases the bytes behind the name must be the old ones, whether it is a file or a
            // link.
            EXPECT_TRUE(test::read_bytes(data) == small().old_files[f]) << "the old bytes stay";
        }
        if (!converter && done) expect_regular_with(site, value_name(f), small().values[f]);
        if (converter) {
            // The order of the two operands matters. In the rows with a FIFO or an endless device
            // as the value file `done` is false, so the file is not opened, which would otherwise
            // block this test.
            EXPECT_TRUE(!done || test::read_bytes(site.path(value_name(f))) == small().values[f]);
        }
    }
    if (scenario.check) scenario.check(site);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PlantedName, testing::ValuesIn(kPlanted), test::row_name<Planted>);

// ---------------------------------------------------------------------------------------
// Owners and modes.

struct FileOwner {
    // The rows fill this struct by position: owner and group set on the data file, its mode, the
    // mode expected afterwards, then the owner and group expected afterwards.
    unsigned uid, gid;
    mode_t mode;           // set on the data file
    mode_t expected_mode;  // of the value file and the converted data file
    unsigned expected_uid, expected_gid;
};

// Sets up the three data files as `owners` says, scans and converts as `runner` (the
// test's own account when empty), and checks the value files after the scan and the
// data files after the conversion.
void expect_owners_kept(const std::array<FileOwner, 3>& owners, std::optional<unsigned> runner, mode_t umask_bits) {
    Site site(false);
    // The directory goes to kOther, so a runner with that account can create and rename files in
    // it, and root can in any case.
    chown_path(site.dir(), kOther, kOther);
    chmod_path(site.dir(), 0755);
    for (std::size_t f = 0; f < 3; ++f) {
        // Ownership is set before the mode because a change of owner can clear set-id bits. In the
        // other order a data file meant to start as 06640 might lose them before the programs ever
        // saw it.
        chown_path(site.path(data_name(f)), owners[f].uid, owners[f].gid);
        chmod_path(site.path(data_name(f)), owners[f].mode);
    }
    site.seal();
    // A child inherits the umask of its parent, so it is set here around both runs and put back
    // before the checks. With 077 a file created as 0664 would come out as 0600, so an expected
    // 0664 shows that the program sets the mode itself.
    const mode_t was = ::umask(umask_bits);
    const test::ProcessResult scan = run(false, site.dir(), site.root.path(), runner);
    // Taken between the runs, because the scanner's effect on the data files can only be seen
    // before the converter replaces them.
    const Tree after_scan = snapshot(site.dir());
    const test::ProcessResult convert = run(true, site.dir(), site.root.path(), runner);
    ::umask(was);

    EXPECT_EQ(scan.exit_status, 0) << scan.err;
    EXPECT_EQ(scan.out, console(false, kAllScanned, site.dir()));
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    EXPECT_EQ(convert.out, console(true, kAllConverted, site.dir()));
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(data_name(f));
        const FileOwner& o = owners[f];
        // `at` throws if the value file is missing, and GoogleTest reports that as a failure of
        // the test.
        const struct stat& value = after_scan.at(value_name(f)).st;
        EXPECT_TRUE(S_ISREG(value.st_mode));
        EXPECT_EQ(value.st_uid, o.expected_uid) << "value file";
        EXPECT_EQ(value.st_gid, o.expected_gid) << "value file";
        EXPECT_EQ(octal(value.st_mode & 07777), octal(o.expected_mode)) << "value file";
        EXPECT_TRUE(after_scan.at(value_name(f)).bytes == small().values[f]);
        const struct stat& scanned_data = after_scan.at(data_name(f)).st;
        EXPECT_EQ(octal(scanned_data.st_mode & 07777), octal(o.mode)) << "the scanner leaves its data file alone";
        EXPECT_EQ(scanned_data.st_uid, o.uid);

        // The converted file is a new one, so its owner, group and mode must have been carried
        // over from the old. The expected values are the same ones the value file was held to.
        const struct stat data = lstat_of(site.path(data_name(f)));
        EXPECT_TRUE(S_ISREG(data.st_mode));
        EXPECT_EQ(data.st_uid, o.expected_uid) << "converted data file";
        EXPECT_EQ(data.st_gid, o.expected_gid) << "converted data file";
        EXPECT_EQ(octal(data.st_mode & 07777), octal(o.expected_mode)) << "converted data file";
        EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().new_files[f]);
        EXPECT_FALSE(test::file_exists(site.path(temp_name(f))));
    }
    site.expect_outside_unchanged();
}

TEST(OwnersAndModes, RootKeepsOwnerGroupAndPermissionBitsWhateverItsUmask) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to give files to other accounts";
    struct Round {
        mode_t umask_bits;
        std::array<FileOwner, 3> owners;
    };
    // The first two rounds give the modes in a different order, so that the strict umask 077 meets
    // 0664, the mode it would cut the most. In the third round 06640 must become 0640 and 01664
    // must become 0664: only the lowest nine bits are kept.
    const Round rounds[] = {
        {0,
         {{{kOther, kOther, 0600, 0600, kOther, kOther},
           {kOther, kOther, 0640, 0640, kOther, kOther},
           {kOther, kOther, 0664, 0664, kOther, kOther}}}},
        {077,
         {{{kOther, kOther, 0664, 0664, kOther, kOther},
           {kOther, kOther, 0600, 0600, kOther, kOther},
           {kOther, kOther, 0640, 0640, kOther, kOther}}}},
        // Owner and group each kept as they are, not one derived from the other; only the
        // nine permission bits carry over, never set-id or sticky bits.
        {022,
         {{{kOther, kForeignGroup, 06640, 0640, kOther, kForeignGroup},
           {kStranger, kOther, 01664, 0664, kStranger, kOther},
           {kOther, 0, 02600, 0600, kOther, 0}}}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE("umask " + octal(round.umask_bits));
        // An empty runner means that root itself runs both programs, the only account here able to
        // give files to kStranger or to a foreign group.
        expect_owners_kept(round.owners, std::nullopt, round.umask_bits);
    }
}

TEST(OwnersAndModes, GroupBitsAreClearedWhereTheGroupCannotBeKept) {
    // The expected modes are the originals without the group bits 0070: 0660 becomes 0600 and 0644
    // becomes 0604, so the bits for others stay. The third file belongs to the runner's own group
    // and keeps 0664, which shows that the bits are not cleared everywhere.
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to set up a group the runner is not in";
    // Run as 65534:65534 without supplementary groups: a data file of group 12345 cannot
    // hand its group on, so its group bits must not go to the runner's group instead.
    expect_owners_kept({{{kOther, kForeignGroup, 0660, 0600, kOther, kOther},
                         {kOther, kForeignGroup, 0644, 0604, kOther, kOther},
                         {kOther, kOther, 0664, 0664, kOther, kOther}}},
                       kOther, 022);
}

TEST(OwnersAndModes, StaleFilesOfAThirdAccountAreReplaced) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to plant another account's files";
    // Both runners must reach the same result, though root could give files to anyone and kOther
    // can only create its own.
    for (const std::optional<unsigned> runner : {std::optional<unsigned>{}, std::optional<unsigned>{kOther}}) {
        SCOPED_TRACE(runner ? "run by the installation's account" : "run by root");
        Site site(false);
        chown_path(site.dir(), kOther, kOther);  // the owner may remove entries: not sticky
        chmod_path(site.dir(), 0755);
        for (std::size_t f = 0; f < 3; ++f) {
            chown_path(site.path(data_name(f)), kOther, kOther);
            // The data files have 0640 and the stale ones 0666, so the mode found afterwards tells
            // which of the two it was copied from.
            chmod_path(site.path(data_name(f)), 0640);
        }
        const std::string junk(50000, 'J');
        // One stale file for each program: GRPFILE.TXT stands where the scanner writes, FAREAS.TMP
        // where the converter does. Both are longer than a few records, so leftover bytes behind
        // the new content would be noticed.
        test::write_text(site.path("GRPFILE.TXT"), junk);
        test::write_text(site.path("FAREAS.TMP"), junk);
        for (const char* name : {"GRPFILE.TXT", "FAREAS.TMP"}) {
            chown_path(site.path(name), kStranger, kStranger);
            chmod_path(site.path(name), 0666);
        }
        site.seal();

        const test::ProcessResult scan = run(false, site.dir(), site.root.path(), runner);
        EXPECT_EQ(scan.exit_status, 0) << scan.err;
        EXPECT_EQ(scan.out, console(false, kAllScanned, site.dir()));
        // Owner, group and mode must all be those of GRPFILE.VDX. A file merely truncated and
        // refilled would still belong to kStranger.
        const struct stat value = lstat_of(site.path("GRPFILE.TXT"));
        EXPECT_EQ(value.st_uid, kOther);
        EXPECT_EQ(value.st_gid, kOther);
        EXPECT_EQ(octal(value.st_mode & 07777), "0640");
        EXPECT_TRUE(test::read_bytes(site.path("GRPFILE.TXT")) == small().values[0]);

        const test::ProcessResult convert = run(true, site.dir(), site.root.path(), runner);
        EXPECT_EQ(convert.exit_status, 0) << convert.err;
        EXPECT_EQ(convert.out, console(true, kAllConverted, site.dir()));
        for (std::size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(data_name(f));
            // FAREAS is the case that counts, as its temporary name was taken. A converter that
            // wrote into the stale file and renamed it would leave kStranger as the owner of the
            // data.
            const struct stat data = lstat_of(site.path(data_name(f)));
            EXPECT_EQ(data.st_uid, kOther) << "not the stale file's owner";
            EXPECT_EQ(data.st_gid, kOther);
            EXPECT_EQ(octal(data.st_mode & 07777), "0640");
            EXPECT_EQ(data.st_nlink, 1u);
            EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().new_files[f]);
            EXPECT_FALSE(test::file_exists(site.path(temp_name(f))));
        }
        site.expect_outside_unchanged();
    }
}

// ---------------------------------------------------------------------------------------
// A directory the installation's account may not write (root's, 0755), holding that
// account's data files and value files from an earlier scan: `value` is what each holds.

struct UnwritableSite : Site {
    // Without an argument, the value files are exactly what a scan would write, so a rewrite would
    // change no bytes.
    UnwritableSite() : UnwritableSite([](std::size_t f) { return small().values[f]; }) {}
    // The base is built without value files because this constructor writes its own. All the files
    // go to kOther, but the directory stays with the account running the test, so kOther can
    // rewrite its files but neither create, rename nor remove entries.
    explicit UnwritableSite(const std::function<Bytes(std::size_t f)>& value) : Site(false) {
        for (std::size_t f = 0; f < 3; ++f) {
            samples::write_file(path(value_name(f)), value(f));
            for (const std::string& name : {data_name(f), value_name(f)}) {
                chown_path(path(name), kOther, kOther);
                chmod_path(path(name), 0644);
            }
        }
        chown_path(decoy(), kOther, kOther);  // writable for the account, if anything wrote through a link
        chmod_path(decoy(), 0666);
        // Set explicitly, so that the umask of whoever runs the tests cannot make the directory
        // tighter or looser.
        chmod_path(dir(), 0755);
    }
};

// What the scan writes, or the first part of it (a scan cut short): the old file holds
// nothing of the operator's, and is rewritten where it stands.
TEST(UnwritableDirectory, ValueFilesFromAnEarlierScanAreRewrittenInPlace) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to own the directory and drop to another account";
    UnwritableSite site([](std::size_t f) {
        // File 0 is cut to its first half (size / 2), file 1 is left whole and file 2 is cut to a
        // quarter (size / 4). The cut may fall in the middle of a line, which must still count as
        // the beginning of a scan.
        const Bytes& whole = small().values[f];
        return f == 1 ? whole : Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / (f + 2)));
    });
    site.seal();
    ino_t inodes[3];
    // The inode numbers tell a rewrite in place from a replacement. With the directory closed to
    // the runner only the first is possible, and the file must remain the same one.
    for (std::size_t f = 0; f < 3; ++f) inodes[f] = lstat_of(site.path(value_name(f))).st_ino;
    const Tree before = snapshot(site.dir());

    const test::ProcessResult scan = run(false, site.dir(), site.root.path(), kOther);
    EXPECT_EQ(scan.exit_status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    EXPECT_EQ(scan.out, console(false, kAllScanned, site.dir()));
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(value_name(f));
        const struct stat st = lstat_of(site.path(value_name(f)));
        EXPECT_EQ(st.st_ino, inodes[f]) << "the same file, rewritten";
        EXPECT_EQ(st.st_uid, kOther);
        expect_regular_with(site, value_name(f), small().values[f]);
        EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().old_files[f]);
    }
    // No kept copy and no temporary file may be left, not even when the run succeeds.
    EXPECT_EQ(snapshot(site.dir()).size(), before.size()) << "no entry added";
    site.expect_outside_unchanged();
}

// Lines of their own (here a tail behind the scan's): the directory keeps them from going
// aside, and rewriting them would lose them, so each data file is passed over with its
// value file as it is.
TEST(UnwritableDirectory, EditedValueFilesThatCannotBeKeptAsideStayAsTheyAre) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to own the directory and drop to another account";
    Bytes edited[3];
    for (std::size_t f = 0; f < 3; ++f) {
        edited[f] = small().values[f];
        // The tail starts behind a complete scan, so the first lines all agree and the difference
        // comes only after the last of them.
        edited[f].insert(edited[f].end(), 5000, 'x');
    }
    UnwritableSite site([&](std::size_t f) { return edited[f]; });
    site.seal();
    const Tree before = snapshot(site.dir());

    const test::ProcessResult scan = run(false, site.dir(), site.root.path(), kOther);
    EXPECT_EQ(scan.exit_status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    std::vector<std::string> lines;
    for (std::size_t f = 0; f < 3; ++f) {
        const std::size_t records = static_cast<std::size_t>(
            std::count(small().values[f].begin(), small().values[f].end(), static_cast<std::uint8_t>('\n')));
        lines.push_back(value_name(f) + " differs from the scan in line " + std::to_string(records + 1) +
                        " and cannot be kept as " + value_name(f) + ".edited (error 5: access denied); " +
                        data_name(f) + " passed over, " + value_name(f) + " left as it is");
    }
    EXPECT_EQ(scan.out, console(false, lines, site.dir()));
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(value_name(f));
        expect_regular_with(site, value_name(f), edited[f]);
        EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().old_files[f]);
    }
    // The comparison includes the directory's own modification time, so a copy made aside and then
    // removed again would be noticed too.
    expect_same_tree(before, snapshot(site.dir()), false, "the data directory");
    site.expect_outside_unchanged();
}

TEST(UnwritableDirectory, AValueFileThatIsNoSingleRegularFileIsFatal) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to own the directory and drop to another account";
    struct Row {
        const char* name;
        std::function<void(const Site&)> plant;
    };
    // All the rows plant GRPFILE.TXT, the first file the scanner comes to, so the other two value
    // files show whether the run really stopped there.
    const Row rows[] = {
        {"symbolic link to a file outside",
         [](const Site& s) { fs::create_symlink(s.decoy(), s.path("GRPFILE.TXT")); }},
        {"symbolic link to its data file",
         [](const Site& s) { fs::create_symlink("GRPFILE.VDX", s.path("GRPFILE.TXT")); }},
        {"hard link to a file outside", [](const Site& s) { fs::create_hard_link(s.decoy(), s.path("GRPFILE.TXT")); }},
        {"hard link to its data file",
         [](const Site& s) { fs::create_hard_link(s.path("GRPFILE.VDX"), s.path("GRPFILE.TXT")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnwritableSite site;
        // The test's own account owns the directory, so it can clear the name and plant there,
        // which the scanner's account cannot.
        fs::remove(site.path("GRPFILE.TXT"));
        row.plant(site);
        site.seal();
        // Taken after planting, so the link itself is part of the state that must not change.
        const Tree before = snapshot(site.dir());

        const test::ProcessResult scan = run(false, site.dir(), site.root.path(), kOther);
        // Fatal here, where other obstacles only pass a file over: the exit status is 5 and the
        // error output ends with a runtime error line.
        EXPECT_EQ(scan.exit_status, 5);
        // The eight hexadecimal digits are matched by pattern, as this test does not fix their
        // value. FullMatch also requires that nothing else stands on the error output.
        EXPECT_TRUE(
            testing::internal::RE::FullMatch(scan.err, testing::internal::RE("Runtime error 5 at [0-9A-F]{8}\\.\r\n")))
            << scan.err;
        EXPECT_EQ(scan.out, banner(false) + "creating GRPFILE.TXT failed (error 5: access denied)\n")
            << "ends at the first file, and says why";
        // Nothing written through the name, and the run ended there: the later value
        // files keep their earlier text.
        expect_same_tree(before, snapshot(site.dir()), false, "the data directory");
        site.expect_outside_unchanged();
    }
}

// ---------------------------------------------------------------------------------------
// A data directory the runner may write but not read.

TEST(UnreadableDirectory, BothProgramsEndBeforeTheirBannerTouchingNothing) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to drop to an account that may not read the directory";
    Site site(true);
    // With 0733 group and others may create entries and pass through, but not list the names. The
    // directory belongs to the test's account, so kOther falls under these bits.
    chmod_path(site.dir(), 0733);
    site.seal();
    const Tree before = snapshot(site.dir());
    for (const bool converter : {false, true}) {
        for (const bool as_argument : {false, true}) {
            SCOPED_TRACE(program_name(converter) + (as_argument ? " given the directory" : " with VELDOR"));
            test::ProcessOptions options;
            options.working_directory = site.root.path();
            options.run_as_uid = kOther;
            options.alarm_seconds = 30;
            // In the other case the directory is given as the only argument and VELDOR is not set
            // here, so each way of naming it is tried on its own.
            if (!as_argument) options.environment = {{"VELDOR", site.dir()}};
            const std::vector<std::string> arguments =
                as_argument ? std::vector<std::string>{site.dir()} : std::vector<std::string>{};
            const test::ProcessResult result = test::run_process(converter ? kConverter : kScanner, arguments, options);
            EXPECT_EQ(result.exit_status, 5);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, program_name(converter) + ": cannot read the data directory '" + site.dir() + "/'\n");
            // Strict, because a refused program should not even have created and removed a file.
            // The site holds data and value files, so either program would have had work to do.
            expect_same_tree(before, snapshot(site.dir()), true, "the data directory");
        }
    }
    site.expect_outside_unchanged();
}

// ---------------------------------------------------------------------------------------
// A data directory deeper than the host takes in one path.

// Opens a directory of any depth, one component at a time.
int open_deep(const std::string& path) {
    // The first component named from the root, as a path in one call would name it.
    const std::size_t first_end = std::min(path.find('/', 1), path.size());
    // For "/tmp/a/b" the first slash after position 0 is at 4, so "/tmp" is opened here and the
    // loop starts at position 5. A path with a single component finds no further slash, and min()
    // turns that into the full length.
    int fd = ::open(path.substr(0, first_end).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t at = first_end + 1;
    // A failed open leaves fd negative, which ends the loop and goes back to the caller as the
    // failure. A trailing slash puts `at` at the end of the path and ends it too, but a doubled
    // slash would give an empty name, which cannot be opened.
    while (fd >= 0 && at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        // Each component is resolved from the directory before it, so no single call sees a long
        // path. The old descriptor is closed only after the next is open, and one descriptor at
        // most is handed back.
        const int next = ::openat(fd, path.substr(at, end - at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        at = end + 1;
    }
    return fd;
}

// The name is resolved from an open directory, so the depth of that directory does not matter.
// O_TRUNC matters when a row writes over the converted file of the row before.
void write_at(int dir, const std::string& name, const Bytes& bytes) {
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    // One write is expected to take all the bytes; a short write counts as a failure and is not
    // continued.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

Bytes read_at(int dir, const std::string& name) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    Bytes bytes;
    // A missing file reads as empty. The callers compare with reference contents, so an absent
    // file fails there.
    if (fd < 0) return bytes;
    std::uint8_t buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
}

TEST(LongDataDirectory, FoundAsTheCurrentDirectoryOrNamedByVeldorAndReportedWhole) {
    Site site(false);
    site.seal();
    // The path is made canonical first, because the programs' output is compared with it letter by
    // letter and a link in the scratch path could make their view of the current directory differ
    // from ours.
    const std::string deep = test::make_deep_directory(fs::canonical(site.dir()).string(), 4200);
    // 4096 is the limit Linux sets for a path in one call. A shorter chain would let ordinary
    // opens succeed, and the test would then show nothing.
    ASSERT_GT(deep.size(), 4096u);
    const int dir = open_deep(deep);
    ASSERT_GE(dir, 0);

    struct Row {
        bool by_current_directory;
        bool node_file_one_byte_off;
    };
    for (const Row row : {Row{true, false}, Row{true, true}, Row{false, false}, Row{false, true}}) {
        // A user-mode emulator (the cross-architecture check) cannot report a current
        // directory this deep: the program's own host can.
        if (row.by_current_directory && std::getenv("RECONV_EMULATED") != nullptr) continue;
        SCOPED_TRACE(std::string(row.by_current_directory ? "current directory" : "VELDOR") +
                     (row.node_file_one_byte_off ? ", node file one byte off" : ""));
        Bytes old_files[3] = {small().old_files[0], small().old_files[1], small().old_files[2]};
        // One added byte makes the size wrong by one. The expected answer is the "format
        // incorrect" line from both programs, with the other two files handled as usual.
        if (row.node_file_one_byte_off) old_files[2].push_back(0);
        for (std::size_t f = 0; f < 3; ++f) {
            // Every row starts afresh: the data files are written back to their old bytes and the
            // value files of the previous row are removed, so that the converter depends on this
            // row's scan.
            write_at(dir, data_name(f), old_files[f]);
            ::unlinkat(dir, value_name(f).c_str(), 0);
        }
        test::ProcessOptions options;
        options.alarm_seconds = 30;
        // When VELDOR names the directory, the program stands in the scratch directory instead, so
        // only one of the two ways can lead to the data.
        options.working_directory = row.by_current_directory ? deep : site.root.path();
        if (!row.by_current_directory) options.environment = {{"VELDOR", deep}};
        const test::ProcessResult scan = test::run_process(kScanner, {}, options);
        const test::ProcessResult convert = test::run_process(kConverter, {}, options);

        const std::string off = "@NODEFILE.VDX format incorrect";
        EXPECT_EQ(scan.exit_status, 0) << scan.err;
        EXPECT_EQ(scan.err, "");
        EXPECT_EQ(scan.out,
                  console(false, {scanned(0), scanned(1), row.node_file_one_byte_off ? off : scanned(2)}, deep));
        EXPECT_EQ(convert.exit_status, 0) << convert.err;
        EXPECT_EQ(convert.err, "");
        EXPECT_EQ(convert.out,
                  console(true, {converted(0), converted(1), row.node_file_one_byte_off ? off : converted(2)}, deep));
        for (std::size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(data_name(f));
            // The node file alone is refused, and it must keep the extra byte too: the comparison
            // is with this row's old_files, not with the reference.
            const bool refused = row.node_file_one_byte_off && f == 2;
            EXPECT_TRUE(read_at(dir, data_name(f)) == (refused ? old_files[f] : small().new_files[f]));
            if (!refused) {
                EXPECT_TRUE(read_at(dir, value_name(f)) == small().values[f]);
            }
            // AT_SYMLINK_NOFOLLOW checks the name itself, so even a dangling link left under the
            // temporary name would be found.
            EXPECT_LT(::faccessat(dir, temp_name(f).c_str(), F_OK, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    ::close(dir);
    site.expect_outside_unchanged();
    // Beside the deep chain, the data directory holds its own installation, untouched.
    EXPECT_EQ(std::distance(fs::directory_iterator(site.dir()), fs::directory_iterator()), 4);
    for (std::size_t f = 0; f < 3; ++f) EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().old_files[f]);
}

// ---------------------------------------------------------------------------------------
// One program at a time in a directory.

int open_directory(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Holds the directory's flock in the test itself and starts each program in each of the three ways
// it can be told the directory. Every attempt must be refused before the banner, and after the
// lock is released the same directory must scan and convert as usual.
TEST(DirectoryLock, BothProgramsAreRefusedWhileTheDirectoryIsLocked) {
    Site site(false);
    site.seal();
    const std::string dir = fs::canonical(site.dir()).string();
    const Tree before = snapshot(dir);
    const int held = open_directory(dir);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file and lasts until its last descriptor is closed.
    // open_directory() sets close-on-exec, so the programs started below do not carry a copy of
    // the descriptor along.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    enum class Named { veldor, argument, current_directory };
    for (const bool converter : {false, true}) {
        for (const Named named : {Named::veldor, Named::argument, Named::current_directory}) {
            SCOPED_TRACE(program_name(converter) + " " + std::to_string(static_cast<int>(named)));
            test::ProcessOptions options;
            options.alarm_seconds = 30;
            // The refusal names the directory the same way in all three cases, so the canonical
            // path is used for each of them.
            options.working_directory = named == Named::current_directory ? dir : site.root.path();
            if (named == Named::veldor) options.environment = {{"VELDOR", dir}};
            std::vector<std::string> arguments;
            if (named == Named::argument) arguments.push_back(dir);
            const test::ProcessResult result = test::run_process(converter ? kConverter : kScanner, arguments, options);
            EXPECT_EQ(result.exit_status, 32);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, lock_line(converter, dir));
            // Strict: a refused program may not have linked, renamed or chmodded anything, since
            // another program could be in the middle of its work there.
            expect_same_tree(before, snapshot(dir), true, "the data directory");
        }
    }

    // Let go, and both work.
    ::close(held);
    const test::ProcessResult scan = run(false, dir, site.root.path());
    const test::ProcessResult convert = run(true, dir, site.root.path());
    EXPECT_EQ(scan.out, console(false, kAllScanned, dir));
    EXPECT_EQ(convert.out, console(true, kAllConverted, dir));
    for (std::size_t f = 0; f < 3; ++f) EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().new_files[f]);
    site.expect_outside_unchanged();
}

// A program started in the background, its console going to pipes (or to `out`). One
// that a failed test leaves behind is killed and reaped, so that none outlives its test.
struct Child {
    // -1 means that nothing was started. The race test relies on this to see whether its second
    // converter is due.
    pid_t pid = -1;
    int out = -1, err = -1;
    bool reaped = false;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The new object holds its default values before the swap, so the source is left with pid -1
    // and closed descriptors, and its destructor has nothing to kill or close.
    Child(Child&& other) noexcept { *this = std::move(other); }
    // Swapping hands the old contents to the other object. In `child = start(...)` that is a
    // temporary, whose destructor then ends and reaps whatever this object held before.
    Child& operator=(Child&& other) noexcept {
        std::swap(pid, other.pid);
        std::swap(out, other.out);
        std::swap(err, other.err);
        std::swap(reaped, other.reaped);
        return *this;
    }
    ~Child() {
        // The check for a positive pid is vital: kill() with -1 would signal every process the
        // test may signal. The `reaped` flag matters as well, because the number of a reaped
        // process can be given to a new one.
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const int fd : {out, err})
            if (fd >= 0) ::close(fd);
    }
};

// With `out` given, the child's console goes to that descriptor, which stays the caller's to
// close, and child.out remains -1. The child keeps the test's own working directory.
Child start(const std::string& program, const std::string& dir, int out = -1) {
    Child child;
    int out_pipe[2] = {-1, -1}, err_pipe[2];
    if (out < 0) {
        // Close-on-exec keeps these ends out of other children. If a second converter inherited
        // the write end of the first one's pipe, drain() would see no end of file until both were
        // gone. The copies made by dup2 below do stay open in the child.
        EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
        child.out = out_pipe[0];
        out = out_pipe[1];
    }
    EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    child.err = err_pipe[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::string veldor = "VELDOR=" + dir;
    // posix_spawn takes arrays of non-const char pointers, hence the local strings. VELDOR is the
    // child's whole environment, so nothing set for the test run reaches it.
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    char* envp[] = {veldor.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own copies of the write ends. While one is open, reading never
    // reaches the end of the file, and drain() would wait for ever.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    return child;
}

std::string drain(int& fd) {
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    // Reads until every write end is closed, so for a running child it waits for the end of its
    // output. A read interrupted by a signal is simply repeated.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // Marks the descriptor as closed, so that Child's destructor does not close it again. Another
    // drain() then returns an empty text.
    fd = -1;
    return text;
}

// Collects what an ended child left; its console output is small enough for the pipes.
test::ProcessResult collect(Child& child, int status) {
    // To be called with the status from waitpid, after the child has ended. If the caller has
    // already drained the console, `out` comes back empty.
    test::ProcessResult result;
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = drain(child.out);
    result.err = drain(child.err);
    return result;
}

// Whether /proc/locks shows an flock lock of process `pid` on the inode `inode`.
bool holds_flock(pid_t pid, ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find(" FLOCK ") == std::string::npos) continue;
        char kind[16], mode[16], access[16], device_inode[64];
        int number = 0, owner = 0;
        // A held lock reads like "1: FLOCK ADVISORY WRITE 1234 08:01:5678 0 EOF". One still waited
        // for has "->" in front of FLOCK, which shifts the fields so that the fifth is no number:
        // the count falls short of 6 and the line is skipped. The widths leave room for the
        // closing zero in each buffer.
        if (std::sscanf(line.c_str(), "%d: %15s %15s %15s %d %63s", &number, kind, mode, access, &owner,
                        device_inode) != 6)
            continue;
        const std::string where = device_inode;
        // The inode is the part behind the last colon, in decimal: "08:01:5678" gives "5678". The
        // device is not compared, but the lock must also belong to the given process.
        if (owner == pid && where.substr(where.rfind(':') + 1) == std::to_string(inode)) return true;
    }
    return false;
}

TEST(DirectoryLock, AScannerStartedWhileAConverterWorksIsRefused) {
    Site site(true);
    site.seal();
    const std::string dir = fs::canonical(site.dir()).string();
    if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "needs /proc/locks to see the converter's lock";

    // The converter's console is a pipe filled to the brim: it takes the lock, then
    // waits at its banner until this test reads, so the scanner surely meets the lock.
    int console_pipe[2];
    // Non-blocking at first, so that filling the pipe ends with EAGAIN. A blocking write to a full
    // pipe would stop the test for good.
    ASSERT_EQ(::pipe2(console_pipe, O_CLOEXEC | O_NONBLOCK), 0);
    // Counts the bytes put in, because they come out ahead of the converter's own text and have to
    // be cut off before the comparison.
    std::size_t filler = 0;
    const std::string block(4096, 'f');
    for (ssize_t n; (n = ::write(console_pipe[1], block.data(), block.size())) > 0;)
        filler += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);
    // Both ends go back to blocking mode. The flags belong to the open pipe and are shared with
    // the child, so otherwise the converter's write would fail at once instead of waiting, and
    // drain() would stop early whenever the pipe was empty.
    ASSERT_EQ(::fcntl(console_pipe[1], F_SETFL, 0), 0);
    ASSERT_EQ(::fcntl(console_pipe[0], F_SETFL, 0), 0);
    Child converter = start(kConverter, dir, console_pipe[1]);
    ::close(console_pipe[1]);
    // From here the Child owns the read end and closes it. The write end was closed just above, so
    // the converter holds the only one and its exit ends the stream.
    converter.out = console_pipe[0];

    const ino_t inode = lstat_of(dir).st_ino;
    // The lock is taken at some moment after the start, so it is polled every millisecond for up
    // to 10 seconds. Starting the scanner before the lock is seen could let it win the race and
    // fail the test.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!holds_flock(converter.pid, inode) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(holds_flock(converter.pid, inode)) << "the converter never took its lock";

    // The converter is held at its banner now, so nothing may change between this snapshot and the
    // next, and any difference is the refused scanner's doing.
    const Tree before = snapshot(dir);
    const test::ProcessResult scan = run(false, dir, site.root.path());
    EXPECT_EQ(scan.exit_status, 32);
    EXPECT_EQ(scan.out, "");
    EXPECT_EQ(scan.err, lock_line(false, dir));
    expect_same_tree(before, snapshot(dir), true, "the data directory");

    // Reading empties the pipe and lets the converter continue. It must come before waitpid: the
    // other way round, the test would wait for a process that is waiting for the test.
    const std::string out = drain(converter.out);
    int status = 0;
    ASSERT_EQ(::waitpid(converter.pid, &status, 0), converter.pid);
    // Set at once, so that the destructor does not signal or wait for a pid that is no longer this
    // child's.
    converter.reaped = true;
    const test::ProcessResult convert = collect(converter, status);
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    EXPECT_EQ(convert.err, "");
    // substr() throws if it starts behind the end of the text, so the length is asserted first.
    ASSERT_GE(out.size(), filler);
    EXPECT_EQ(out.substr(filler), console(true, kAllConverted, dir));
    for (std::size_t f = 0; f < 3; ++f) {
        EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == small().new_files[f]);
        EXPECT_TRUE(test::read_bytes(site.path(value_name(f))) == small().values[f]);
    }
    site.expect_outside_unchanged();
}

// The bytes of the file at `path` and its status, both from one open of it.
Bytes read_with_stat(const std::string& path, struct stat& st) {
    Bytes bytes;
    // One descriptor serves both the status and the bytes. With two lookups of the name, a rename
    // in between could pair the owner of the old file with the contents of the new one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    if (::fstat(fd, &st) == 0) {
        // The buffer gets the size seen by fstat and is cut back to what was really read. If the
        // file cannot be opened, the result is empty and `st` stays as the caller set it.
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        ssize_t n;
        while (got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0)
            got += static_cast<std::size_t>(n);
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

// Checks one converter's console in a race: whole lines, the banner, then per file in
// order "converted" or "in the new layout already" (the other converter got there first).
// A program ended by a signal may stop after any whole line, or say that it was
// interrupted in the middle of a file. Marks the files it converted.
void expect_race_console(const std::string& out, bool complete, std::array<int, 3>& converted_by) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        // A text that does not end in a newline means that a line was broken off, which is not
        // allowed even for a converter ended by a signal.
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line cut short: " << out;
            return;
        }
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> banner_lines;
    // The banner has to have three lines, since this loop cuts exactly three out of it and the
    // file lines are counted from index 3.
    for (std::size_t i = 0, from = 0; i < 3; ++i) {
        const std::string b = banner(true);
        const std::size_t end = b.find('\n', from);
        banner_lines.push_back(b.substr(from, end - from));
        from = end + 1;
    }
    if (complete) {
        // Three banner lines and one line for each of the three data files. A run ended by a
        // signal may have fewer, so the count is checked for complete runs only.
        EXPECT_EQ(lines.size(), 6u) << out;
    }
    for (std::size_t i = 0; i < lines.size() && i < 6; ++i) {
        if (i < 3) {
            EXPECT_EQ(lines[i], banner_lines[i]) << out;
            continue;
        }
        const std::size_t f = i - 3;
        if (lines[i] == converted(f)) {
            // Added up over both converters of a round, so that the caller can see a file that was
            // converted twice.
            ++converted_by[f];
        } else if (!complete && i + 1 == lines.size() &&
                   lines[i] == "interrupted: " + data_name(f) + " left as it was") {
            // broken off by a break signal in the middle of this file, whose own work it undid
        } else {
            // In a run that was not ended by a signal, this is the only other line accepted. An
            // "interrupted" line counts only as the very last line of a broken-off run.
            EXPECT_EQ(lines[i], data_name(f) + " is in the new layout already, left as it is") << out;
        }
    }
    EXPECT_LE(lines.size(), 6u) << out;
}

// Two converters started close together, many times, one of them now and then broken
// off by SIGINT or SIGKILL. The lock admits one; the other is refused or, started after
// the first ended, finds every file converted. At no moment is a data file anything
// but its old or its complete new bytes.
TEST(DirectoryLock, TwoConvertersStartedTogetherNeverMixTheirWork) {
    // Much larger than the small installation, so a converter is at work for longer and the second
    // start and the signals have more chance to fall into that time.
    const Reference reference(1000, 1000, 5000);
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // The seed is printed with any failure, so the same delays and targets can be drawn again,
    // though the timing of the processes still varies.
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr int kRounds = 20;
    int refused = 0, interrupted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Site site(false);
        const std::string dir = fs::canonical(site.dir()).string();
        for (std::size_t f = 0; f < 3; ++f) {
            // The Site's small files are overwritten with the large reference ones. Value files
            // come with them, so the converters can start without a scan.
            samples::write_file(site.path(data_name(f)), reference.old_files[f]);
            samples::write_file(site.path(value_name(f)), reference.values[f]);
            if (test::running_as_root()) chown_path(site.path(data_name(f)), kOther, kOther);
            chmod_path(site.path(data_name(f)), 0640);
        }
        // Without root the files cannot be given away, so the expected owner is then the test's
        // own account.
        const uid_t owner = test::running_as_root() ? kOther : ::getuid();
        site.seal();

        // The second converter starts up to 20 ms after the first, so it may meet the lock or come
        // when the work is already done.
        const auto second_start = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random));
        // Of the 20 rounds, 7 send no signal (0, 3, ... 18), 7 send SIGINT (1, 4, ... 19) and 6
        // send SIGKILL (2, 5, ... 17). SIGINT can be handled by the converter, SIGKILL cannot.
        const int interrupt = round % 3 == 0 ? 0 : round % 3 == 1 ? SIGINT : SIGKILL;
        const std::size_t target = std::uniform_int_distribution<std::size_t>(0, 1)(random);
        const auto interrupt_at = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random));

        std::array<Child, 2> children;
        std::array<std::optional<int>, 2> status;
        bool sent = false;
        const auto begin = Clock::now();
        children[0] = start(kConverter, dir);
        // A status stays empty until its child has been reaped, so the loop also goes on while the
        // second converter has not been started yet.
        while (!status[0] || !status[1]) {
            const auto now = Clock::now() - begin;
            if (children[1].pid < 0 && now >= second_start) children[1] = start(kConverter, dir);
            // No signal goes to a converter that was not started or is already reaped, so a round
            // can pass without one. If the second converter is the target and starts later than
            // interrupt_at, the signal follows as soon as it has a pid.
            if (interrupt != 0 && !sent && children[target].pid > 0 && now >= interrupt_at && !status[target]) {
                ::kill(children[target].pid, interrupt);
                sent = true;
            }
            for (std::size_t i = 0; i < 2; ++i) {
                int s = 0;
                // WNOHANG returns at once when the child is still running, so the loop can keep
                // watching the data files between the checks.
                if (children[i].pid > 0 && !status[i] && ::waitpid(children[i].pid, &s, WNOHANG) == children[i].pid) {
                    status[i] = s;
                    children[i].reaped = true;
                }
            }
            // What another program would find at this moment: old or new bytes, and the new
            // file already with its owner and mode when it takes the name.
            for (std::size_t f = 0; f < 3; ++f) {
                struct stat st {};
                // Sampled on every turn of the loop. A missing file reads as empty bytes, which is
                // neither old nor new, so a moment without any file under the name is a failure
                // too.
                const Bytes now_bytes = read_with_stat(site.path(data_name(f)), st);
                if (now_bytes != reference.old_files[f] && now_bytes != reference.new_files[f])
                    ADD_FAILURE() << data_name(f) << " is neither old nor new while converters run ("
                                  << now_bytes.size() << " bytes)";
                // The same rule holds before and after the rename: owner and mode must already be
                // right on the new file, not be repaired once it stands under the name.
                if (st.st_uid != owner || (st.st_mode & 07777) != 0640)
                    ADD_FAILURE() << data_name(f) << " stands with owner " << st.st_uid << " and mode "
                                  << octal(st.st_mode & 07777) << " while converters run";
            }
        }

        std::array<int, 3> converted_by{};
        bool broken_off = false;
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE("converter " + std::to_string(i));
            const test::ProcessResult result = collect(children[i], *status[i]);
            if (result.signal != 0) {
                // The only signal accepted is the one this round sent, and only on its target. A
                // crash or any other signal in either converter fails here.
                EXPECT_TRUE(sent && i == target && result.signal == interrupt) << "signal " << result.signal;
                broken_off = true;
                ++interrupted;
                expect_race_console(result.out, false, converted_by);
            } else if (result.exit_status == 32) {
                ++refused;
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, lock_line(true, dir));
            } else {
                EXPECT_EQ(result.exit_status, 0) << result.err;
                EXPECT_EQ(result.err, "");
                expect_race_console(result.out, true, converted_by);
            }
        }
        for (std::size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(data_name(f));
            // A converter that comes second must recognise the new layout and leave the file
            // alone, so across both consoles a file may be reported as converted once at most.
            EXPECT_LE(converted_by[f], 1) << "converted twice";
            const Bytes now = test::read_bytes(site.path(data_name(f)));
            EXPECT_TRUE(now == reference.old_files[f] || now == reference.new_files[f]);
            if (converted_by[f] == 1) {
                EXPECT_TRUE(now == reference.new_files[f]) << "reported converted";
            }
            // If no converter was ended by a signal, at least one held the lock and finished, so
            // no file may still be old. After a signal either state is allowed here, and the rerun
            // below completes the work.
            if (!broken_off) {
                EXPECT_TRUE(now == reference.new_files[f]) << "one converter ran to its end";
            }
        }

        // What a broken-off run left, a run alone finishes.
        if (broken_off) {
            const test::ProcessResult again = run(true, dir, site.root.path());
            EXPECT_EQ(again.exit_status, 0) << again.err;
            std::array<int, 3> unused{};
            expect_race_console(again.out, true, unused);
        }
        // Every round must end in the same state whatever happened in it: new data, untouched
        // value files, owner and mode as before, and no temporary file, even if a killed converter
        // had left one.
        for (std::size_t f = 0; f < 3; ++f) {
            EXPECT_TRUE(test::read_bytes(site.path(data_name(f))) == reference.new_files[f]) << data_name(f);
            EXPECT_TRUE(test::read_bytes(site.path(value_name(f))) == reference.values[f]) << value_name(f);
            const struct stat st = lstat_of(site.path(data_name(f)));
            EXPECT_EQ(st.st_uid, owner) << data_name(f);
            EXPECT_EQ(octal(st.st_mode & 07777), "0640") << data_name(f);
            EXPECT_FALSE(test::file_exists(site.path(temp_name(f)))) << temp_name(f);
        }
        site.expect_outside_unchanged();
    }
    // How many converters were refused or broken off depends on timing, so the numbers are printed
    // and not checked. They show whether the rounds really met the lock and the signals.
    std::printf("[race] %d rounds, %d converters refused by the lock, %d broken off by a signal\n", kRounds, refused,
                interrupted);
}

}  // namespace
}  // namespace reconv
