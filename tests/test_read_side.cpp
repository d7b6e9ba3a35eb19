// The read side in a data directory that another account can write, with the programs run
// by root: links that account plants under the names the programs read must never make
// root read, on its behalf, what only root may read; nothing but a regular file is ever
// opened; and a link of the account's own to its own data elsewhere still migrates.
//
// Each row plants its links as the account would (links owned by it), runs the scanner
// and the converter as root, and checks the lines, the files, that a root-only secret is
// in no file the account can read, and that a decoy outside the directory never changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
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
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kAccount = test::kNobodyUid;  // the application's account, which owns the directory
const std::string kSecret = "root-only 12345.67,89012.34 secret";

// The installation and what lies around it.
struct Site {
    test::TempDir root;
    std::string dir = root.file("data");
    std::string secret_dir = root.file("root-only");  // 0700, root's
    std::string secret = secret_dir + "/secret";      // 0644 inside it: readable only through a link
    std::string elsewhere = root.file("elsewhere");   // the account's own other disk
    std::string decoy = root.file("decoy");

    Site() {
        fs::create_directory(dir);
        fs::create_directory(secret_dir);
        fs::create_directory(elsewhere);
        samples::write_sample_installation(dir, 3, 2, 4);
        test::write_text(secret, kSecret);
        test::write_text(decoy, "decoy");
        ::chmod(root.path().c_str(), 0755);
        ::chmod(secret_dir.c_str(), 0700);
        ::chmod(secret.c_str(), 0644);
        for (const std::string& path : {dir, elsewhere}) owned_by_account(path);
        for (const auto& entry : fs::directory_iterator(dir)) owned_by_account(entry.path());
    }
    std::string path(std::string_view name) const { return dir + "/" + std::string(name); }

    static void owned_by_account(const std::string& path) { ::lchown(path.c_str(), kAccount, kAccount); }
    // A link planted by the account.
    void plant_link(const std::string& target, std::string_view name) const {
        fs::remove(path(name));
        fs::create_symlink(target, path(name));
        owned_by_account(path(name));
    }
};

test::ProcessResult run(const Site& site, bool converter) {
    test::ProcessOptions options;
    options.environment = {{"VELDOR", site.dir}};
    options.working_directory = site.root.path();
    options.alarm_seconds = 60;  // a program that opened a FIFO would wait for ever
    return test::run_process(converter ? RECONV2_PATH : RECONV1_PATH, {}, options);
}

// Whether `text` appears in any regular file the account can read in the directory.
bool secret_readable_by_account(const Site& site) {
    for (const auto& entry : fs::directory_iterator(site.dir)) {
        if (!fs::is_regular_file(entry.symlink_status())) continue;  // what the account reads of its own
        if (fs::equivalent(entry.path(), site.secret)) continue;     // a name of the secret the test planted
        const Bytes bytes = test::read_bytes(entry.path());
        if (std::search(bytes.begin(), bytes.end(), kSecret.begin(), kSecret.end()) != bytes.end()) return true;
    }
    return false;
}

std::string passed_over(std::string_view data_name) {
    return std::string(data_name) + " cannot be opened for reading and writing (error 5: access denied), passed over";
}

struct Row {
    const char* name;
    std::function<void(const Site&)> plant;  // before the scan
    std::function<void(const Site&)> plant_after_scan;
    std::vector<std::string> scanner_lines, converter_lines;  // the three files' lines, in order
    std::function<void(const Site&)> check;
};

std::string scanned(std::size_t f) { return std::string(data_file_kinds()[f].data_name) + " scanned correctly"; }
std::string converted(std::size_t f) { return std::string(data_file_kinds()[f].data_name) + " successfully converted"; }

const Row kRows[] = {
    {"a data file linked by the account to a /proc file of root's",
     [](const Site& s) { s.plant_link("/proc/kallsyms", "NODEFILE.VDX"); },
     nullptr,
     {scanned(0), scanned(1), passed_over("NODEFILE.VDX")},
     {converted(0), converted(1), "Unable to find NODEFILE.TXT, run RECONV1", passed_over("NODEFILE.VDX")},
     [](const Site& s) { EXPECT_FALSE(test::file_exists(s.path("NODEFILE.TXT"))); }},
    {"a data file linked by the account to a file in a root-only directory",
     [](const Site& s) {
         fs::copy_file(s.path("GRPFILE.VDX"), s.secret_dir + "/groups", fs::copy_options::overwrite_existing);
         s.plant_link(s.secret_dir + "/groups", "GRPFILE.VDX");
     },
     nullptr,
     {passed_over("GRPFILE.VDX"), scanned(1), scanned(2)},
     {"Unable to find GRPFILE.TXT, run RECONV1", passed_over("GRPFILE.VDX"), converted(1), converted(2)},
     [](const Site& s) { EXPECT_TRUE(fs::is_symlink(s.path("GRPFILE.VDX"))); }},
    {"a value file replaced after the scan by a link to root's file of numbers",
     nullptr,
     [](const Site& s) { s.plant_link(s.secret, "GRPFILE.TXT"); },
     {scanned(0), scanned(1), scanned(2)},
     {"Unable to find GRPFILE.TXT, run RECONV1", converted(1), converted(2)},
     nullptr},
    {"a value file replaced after the scan by root's hard link to root's file of numbers",
     nullptr,
     [](const Site& s) {
         fs::remove(s.path("GRPFILE.TXT"));
         fs::create_hard_link(s.secret, s.path("GRPFILE.TXT"));
     },
     {scanned(0), scanned(1), scanned(2)},
     {"GRPFILE.TXT is not the scanner's file (2 links), run RECONV1 to write it anew; GRPFILE.VDX passed over",
      converted(1), converted(2)},
     [](const Site& s) {
         EXPECT_EQ(test::read_bytes(s.path("GRPFILE.VDX")).size(), 3 * group_file().old_record_size);
     }},
    {"a value file of a third account's",
     nullptr,
     [](const Site& s) { ::chown(s.path("FAREAS.TXT").c_str(), 4321, 4321); },
     {scanned(0), scanned(1), scanned(2)},
     {converted(0),
      "FAREAS.TXT is not the scanner's file (owned by user 4321), run RECONV1 to write it anew; FAREAS.VDX passed "
      "over",
      converted(2)},
     [](const Site& s) { EXPECT_EQ(test::read_bytes(s.path("FAREAS.VDX")).size(), 2 * area_file().old_record_size); }},
    {"a value file that is a FIFO, never opened",
     nullptr,
     [](const Site& s) {
         fs::remove(s.path("FAREAS.TXT"));
         ::mkfifo(s.path("FAREAS.TXT").c_str(), 0666);
     },
     {scanned(0), scanned(1), scanned(2)},
     {converted(0), "Unable to find FAREAS.TXT, run RECONV1", converted(2)},
     nullptr},
    {"a chain from a data file through its value file's name to a file elsewhere",
     [](const Site& s) {
         fs::copy_file(s.path("GRPFILE.VDX"), s.elsewhere + "/groups", fs::copy_options::overwrite_existing);
         Site::owned_by_account(s.elsewhere + "/groups");
         s.plant_link(s.elsewhere + "/groups", "GRPFILE.TXT");
         s.plant_link("GRPFILE.TXT", "GRPFILE.VDX");
     },
     nullptr,
     {passed_over("GRPFILE.VDX"), scanned(1), scanned(2)},
     {"Unable to find GRPFILE.TXT, run RECONV1", passed_over("GRPFILE.VDX"), converted(1), converted(2)},
     [](const Site& s) {
         EXPECT_TRUE(fs::is_symlink(s.path("GRPFILE.TXT"))) << "the middle link is not replaced";
         EXPECT_TRUE(fs::is_symlink(s.path("GRPFILE.VDX")));
     }},
    {"a data file linked to another kind's temporary file",
     [](const Site& s) {
         fs::rename(s.path("FAREAS.VDX"), s.path("GRPFILE.TMP"));
         s.plant_link("GRPFILE.TMP", "FAREAS.VDX");
     },
     nullptr,
     {scanned(0), passed_over("FAREAS.VDX"), scanned(2)},
     // The group file's temporary file may not take the name that holds the area data;
     // the area file, passed over by the scanner, has no value file, and the converter
     // says why the scanner passed it over.
     {"GRPFILE.TMP cannot be created (error 5: access denied), GRPFILE.VDX passed over",
      "Unable to find FAREAS.TXT, run RECONV1", passed_over("FAREAS.VDX"), converted(2)},
     [](const Site& s) {
         EXPECT_TRUE(fs::is_symlink(s.path("FAREAS.VDX")));
         EXPECT_EQ(test::read_bytes(s.path("GRPFILE.TMP")).size(), 2 * area_file().old_record_size)
             << "the area data stays whole under the name it was linked to";
     }},
    {"a data file linked to the account's own file on another disk, migrated",
     [](const Site& s) {
         fs::rename(s.path("NODEFILE.VDX"), s.elsewhere + "/nodes");
         s.plant_link(s.elsewhere + "/nodes", "NODEFILE.VDX");
     },
     nullptr,
     {scanned(0), scanned(1), scanned(2)},
     {converted(0), converted(1), converted(2)},
     nullptr},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ReadSide : public testing::TestWithParam<Row> {};

TEST_P(ReadSide, NothingIsReadOnAnotherAccountsBehalf) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, who runs the programs over another account's files";
    const Row& row = GetParam();
    const Site site;
    if (row.plant) row.plant(site);
    const test::ProcessResult scan = run(site, false);
    EXPECT_EQ(scan.exit_status, 0) << scan.err;
    std::string expected = test::kScannerBanner;
    for (const std::string& line : row.scanner_lines) expected += line + "\n";
    EXPECT_EQ(scan.out, expected);
    EXPECT_FALSE(secret_readable_by_account(site)) << "after the scan";

    if (row.plant_after_scan) row.plant_after_scan(site);
    const test::ProcessResult convert = run(site, true);
    EXPECT_EQ(convert.signal, 0) << "ended by a signal (SIGALRM: it opened a FIFO and waited)";
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    expected = test::kConverterBanner;
    for (const std::string& line : row.converter_lines) expected += line + "\n";
    EXPECT_EQ(convert.out, expected);
    EXPECT_FALSE(secret_readable_by_account(site)) << "after the conversion";
    EXPECT_EQ(test::read_text(site.decoy), "decoy");
    EXPECT_EQ(test::read_text(site.secret), kSecret);
    if (row.check) row.check(site);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadSide, testing::ValuesIn(kRows), test::row_name<Row>);

// A link of the account's into root's 0700 directory: refused before anything is learnt
// through it, so the same line stands whatever lies there: nothing, a file of whole
// records, a file of a wrong size.
TEST(ReadSide, ARefusedLinkTellsNothingOfWhatLiesBehindIt) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, as the other rows";
    struct Target {
        const char* what;
        std::size_t bytes;  // 0: none there
    };
    const Target targets[] = {
        {"nothing", 0},
        {"whole records", 2 * group_file().old_record_size},
        {"a wrong size", 2 * group_file().old_record_size + 1},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.what);
        const Site site;
        ASSERT_EQ(run(site, false).exit_status, 0);
        const std::string behind = site.secret_dir + "/groups";
        if (target.bytes != 0) test::write_text(behind, std::string(target.bytes, 'x'));
        site.plant_link(behind, "GRPFILE.VDX");
        for (const bool converter : {true, false}) {
            const test::ProcessResult result = run(site, converter);
            EXPECT_EQ(result.exit_status, 0) << result.err;
            const std::string banner = converter ? test::kConverterBanner : test::kScannerBanner;
            ASSERT_TRUE(result.out.starts_with(banner)) << result.out;
            const std::string first =
                result.out.substr(banner.size(), result.out.find('\n', banner.size()) + 1 - banner.size());
            EXPECT_EQ(first, passed_over("GRPFILE.VDX") + "\n") << (converter ? "reconv2" : "reconv1");
        }
        EXPECT_TRUE(fs::is_symlink(site.path("GRPFILE.VDX")));
        if (target.bytes != 0) {
            EXPECT_EQ(fs::file_size(behind), target.bytes);
        }
    }
}

// The access list of `path` as getfacl tells it (numeric, no header), or empty where it
// cannot be told.
std::string access_list_of(const std::string& path) {
    const test::ProcessResult shown = test::run_process("/usr/bin/getfacl", {"-cn", path});
    return shown.exit_status == 0 ? shown.out : std::string();
}

// A default access list on the directory, granting a third account everything: the files
// the programs make carry no list where the data file has none, and the data file's own
// where it has one, never the inherited one.
TEST(ReadSide, MadeFilesCarryTheDataFilesAccessListAlone) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, as the other rows";
    if (!fs::exists("/usr/bin/setfacl") || !fs::exists("/usr/bin/getfacl"))
        GTEST_SKIP() << "needs setfacl and getfacl (Debian's acl package)";
    const Site site;
    const auto setfacl = [](const std::vector<std::string>& arguments) {
        return test::run_process("/usr/bin/setfacl", arguments).exit_status == 0;
    };
    if (!setfacl({"-d", "-m", "u:4321:rwx", site.dir})) GTEST_SKIP() << "this file system keeps no access lists";
    for (const DataFileKind& kind : data_file_kinds()) ::chmod(site.path(kind.data_name).c_str(), 0640);
    ASSERT_TRUE(setfacl({"-m", "u:4322:r", site.path(group_file().data_name)}));  // a list of its own
    std::vector<std::string> lists;
    for (const DataFileKind& kind : data_file_kinds()) lists.push_back(access_list_of(site.path(kind.data_name)));
    ASSERT_NE(lists[0].find("user:4322:r--"), std::string::npos) << lists[0];
    ASSERT_EQ(lists[1].find("user:"), lists[1].find("user::")) << "no named entry: " << lists[1];

    ASSERT_EQ(run(site, false).exit_status, 0);
    for (std::size_t f = 0; f < 3; ++f)
        EXPECT_EQ(access_list_of(site.path(data_file_kinds()[f].value_name)), lists[f])
            << data_file_kinds()[f].value_name;
    const test::ProcessResult convert = run(site, true);
    ASSERT_EQ(convert.exit_status, 0) << convert.err;
    EXPECT_EQ(convert.out.find("passed over"), std::string::npos) << convert.out;
    for (std::size_t f = 0; f < 3; ++f)
        EXPECT_EQ(access_list_of(site.path(data_file_kinds()[f].data_name)), lists[f])
            << data_file_kinds()[f].data_name;
}

// A link of root's own to a file that reports no size (a /proc file): no record is read
// past the size the open file reports, so the scanner writes an empty value file and no
// kernel text reaches it.
TEST(ReadSide, AFileThatReportsNoSizeGivesNoRecord) {
    if (!test::running_as_root() || !fs::exists("/proc/self/status")) GTEST_SKIP() << "needs root and /proc";
    const Site site;
    fs::remove(site.path("NODEFILE.VDX"));
    fs::create_symlink("/proc/self/status", site.path("NODEFILE.VDX"));  // root's link: followed
    const test::ProcessResult scan = run(site, false);
    EXPECT_EQ(scan.exit_status, 0) << scan.err;
    EXPECT_NE(scan.out.find("NODEFILE.VDX scanned correctly"), std::string::npos) << scan.out;
    EXPECT_EQ(test::read_text(site.path("NODEFILE.TXT")), "");
}

// A FIFO under a value file's name with a writer waiting for a reader: the converter never
// opens it (it would let the writer through), and says it found no value file.
TEST(ReadSide, AFifoUnderAValueFileNameIsNeverOpened) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, as the other rows";
    const Site site;
    ASSERT_EQ(run(site, false).exit_status, 0);
    fs::remove(site.path("GRPFILE.TXT"));
    ASSERT_EQ(::mkfifo(site.path("GRPFILE.TXT").c_str(), 0666), 0);
    std::atomic<bool> through{false};
    std::thread writer([&] {
        const int fd = ::open(site.path("GRPFILE.TXT").c_str(), O_WRONLY);  // waits for a reader
        through = true;
        if (fd >= 0) ::close(fd);
    });
    const test::ProcessResult convert = run(site, true);
    EXPECT_NE(convert.out.find("Unable to find GRPFILE.TXT, run RECONV1"), std::string::npos) << convert.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(through.load()) << "the converter opened the FIFO";
    const int reader = ::open(site.path("GRPFILE.TXT").c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
    writer.join();
    if (reader >= 0) ::close(reader);
}

}  // namespace
}  // namespace reconv
