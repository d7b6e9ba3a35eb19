// --report FILE and --report -: what became of each data file, and of the run, as JSON
// objects a script reads, for every outcome the programs tell (converted, scanned, the
// dry run's, each cause of a file passed over, a misfit, a value too large, a full disk,
// the way back's), each object read by a JSON reader of the tests' own and held to the
// console lines of the same run; and the report itself made by the creation rules: never
// through a link planted under its name or on its way, never under a name of the
// programs' files, and left as it was by a run refused before it starts.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/quoting.hpp"
#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/report_check.hpp"
#include "support/row_name.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

// A scanned installation in `root`/data; the report goes to `root`/out, which every
// account may write.
struct Site {
    test::TempDir root;
    std::string dir = root.file("data");
    std::string out = root.file("out");
    std::string kept = root.file("kept");

    Site() {
        fs::create_directory(dir);
        fs::create_directory(out);
        ::chmod(root.path().c_str(), 0755);
        ::chmod(dir.c_str(), 0755);
        ::chmod(out.c_str(), 0777);
        samples::write_sample_installation(dir, 3, 2, 5);
        EXPECT_EQ(test::run_process(RECONV1_PATH, {dir}).exit_status, 0);
    }
    std::string path(std::string_view name) const { return dir + "/" + std::string(name); }
    std::string report() const { return out + "/report.json"; }
};

const std::string kTooLarge = "1" + std::string(39, '0') + ".00";

struct Row {
    const char* name;
    bool scanner = false;
    std::vector<std::string> options{};  // before the data directory; "@" at the start stands for the site's root
    std::function<void(Site&, test::ProcessOptions&)> prepare{};
    int status = 0;
    // Each data file's object: its outcome and its causes' words.
    std::vector<std::string> outcomes{};
    std::string ended = "normally";
    bool needs_root = false;  // to give the installation to another account
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<std::string> all(const std::string& outcome) { return {outcome, outcome, outcome}; }

void convert_with_backup(Site& site) {
    ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", site.kept, site.dir}).exit_status, 0);
}

const Row kRows[] = {
    {"scanned", true, {}, nullptr, 0, all("done scanned")},
    {"converted", false, {}, nullptr, 0, all("done converted")},
    {"a dry run", false, {"-n"}, nullptr, 0, all("done can_be_converted")},
    {"found in lower case",
     false,
     {},
     [](Site& site, test::ProcessOptions&) {
         for (const DataFileKind& kind : data_file_kinds())
             for (const std::string_view name : {kind.data_name, kind.value_name}) {
                 std::string lower(name);
                 for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                 fs::rename(site.path(name), site.path(lower));
             }
     },
     0,
     all("done converted")},
    {"a data file missing",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { fs::remove(site.path("FAREAS.VDX")); },
     0,
     {"done converted", "absent data_file_not_found", "done converted"}},
    {"no data file, in a dry run",
     false,
     {"-n"},
     [](Site& site, test::ProcessOptions&) {
         for (const DataFileKind& kind : data_file_kinds()) fs::remove(site.path(kind.data_name));
     },
     1,
     all("absent data_file_not_found")},
    {"converted already",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { ASSERT_EQ(test::run_process(RECONV2_PATH, {site.dir}).exit_status, 0); },
     0,
     all("done in_new_layout")},
    {"a size that is no whole number of records",
     false,
     {},
     [](Site& site, test::ProcessOptions&) {
         std::ofstream(site.path("GRPFILE.VDX"), std::ios::app | std::ios::binary) << 'x';
     },
     0,
     {"passed_over format_incorrect", "done converted", "done converted"}},
    {"an ambiguous name",
     false,
     {},
     [](Site& site, test::ProcessOptions&) {
         fs::rename(site.path("NODEFILE.VDX"), site.path("nodefile.vdx"));
         fs::copy_file(site.path("nodefile.vdx"), site.path("NodeFile.VDX"));
     },
     0,
     {"done converted", "done converted", "passed_over name_ambiguous"}},
    {"a value file missing",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { fs::remove(site.path("GRPFILE.TXT")); },
     0,
     {"passed_over value_file_not_found", "done converted", "done converted"}},
    {"a value file with a second name",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { fs::create_hard_link(site.path("FAREAS.TXT"), site.path("copy")); },
     0,
     {"done converted", "passed_over value_file_not_the_scanners", "done converted"}},
    {"a temporary file that cannot be made",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { fs::create_directory(site.path("NODEFILE.TMP")); },
     0,
     {"done converted", "done converted", "passed_over temporary_file_not_created"}},
    {"a value file that does not fit",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { test::write_text(site.path("FAREAS.TXT"), "0.13,1OOO.00\r\n0,0\r\n"); },
     0,
     {"done converted", "passed_over value_file_misfit", "done converted"}},
    {"a data file it may not write, its value file missing",
     false,
     {},
     [](Site& site, test::ProcessOptions& options) {
         fs::remove(site.path("GRPFILE.TXT"));
         options.run_as_uid = test::kNobodyUid;
     },
     0,
     {"passed_over value_file_not_found data_file_not_opened", "passed_over data_file_not_opened",
      "passed_over data_file_not_opened"},
     "normally",
     true},
    // The scanner as the installation's account in a directory only root may write: a value
    // file of the scan's is rewritten in place, an edited one cannot be kept aside, one
    // the account may not read cannot be looked into.
    {"the scanner, value files it cannot keep aside or read",
     true,
     {},
     [](Site& site, test::ProcessOptions& options) {
         test::write_text(site.path("FAREAS.TXT"), "0.50,0.25\r\n0,0\r\n");
         for (const auto& entry : fs::directory_iterator(site.dir))
             ASSERT_EQ(::chown(entry.path().c_str(), test::kNobodyUid, test::kNobodyUid), 0);
         ::chmod(site.path("NODEFILE.TXT").c_str(), 0);
         options.run_as_uid = test::kNobodyUid;
     },
     0,
     {"done scanned", "passed_over edited_value_file_not_kept", "passed_over value_file_not_read"},
     "normally",
     true},
    {"a value too large",
     false,
     {},
     [](Site& site, test::ProcessOptions&) { test::write_text(site.path("FAREAS.TXT"), kTooLarge + ",2\r\n0,0\r\n"); },
     205,
     {"done converted", "failed value_too_large"},
     "run_time_error"},
    {"a value too large, in a dry run",
     false,
     {"-n"},
     [](Site& site, test::ProcessOptions&) { test::write_text(site.path("FAREAS.TXT"), kTooLarge + ",2\r\n0,0\r\n"); },
     1,
     {"done can_be_converted", "ends_run value_too_large"}},
    // The group file's temporary file may take one record: the disk is full at the second.
    {"a full disk",
     false,
     {},
     [](Site&, test::ProcessOptions& options) { options.file_size_limit = data_file_kinds()[0].new_record_size; },
     144,
     {"failed operation_failed"},
     "run_time_error"},
    {"old files kept", false, {"--backup", "@kept"}, nullptr, 0, all("done converted")},
    {"old files kept, in a dry run", false, {"-n", "--backup", "@kept"}, nullptr, 0, all("done can_be_converted")},
    {"restored",
     false,
     {"--restore", "@kept"},
     [](Site& site, test::ProcessOptions&) { convert_with_backup(site); },
     0,
     all("done restored")},
    {"restored, in a dry run",
     false,
     {"-n", "--restore", "@kept"},
     [](Site& site, test::ProcessOptions&) { convert_with_backup(site); },
     0,
     all("done can_be_restored")},
    {"restored already",
     false,
     {"--restore", "@kept"},
     [](Site& site, test::ProcessOptions&) {
         convert_with_backup(site);
         ASSERT_EQ(test::run_process(RECONV2_PATH, {"--restore", site.kept, site.dir}).exit_status, 0);
     },
     0,
     all("done already_the_old_file")},
    {"nothing kept to restore",
     false,
     {"--restore", "@kept"},
     [](Site& site, test::ProcessOptions&) { fs::create_directory(site.kept); },
     1,
     {}},
    {"a converted file changed since, another missing",
     false,
     {"--restore", "@kept"},
     [](Site& site, test::ProcessOptions&) {
         convert_with_backup(site);
         std::ofstream(site.path("GRPFILE.VDX"), std::ios::app | std::ios::binary)
             << std::string(data_file_kinds()[0].new_record_size, '\0');
         fs::remove(site.path("NODEFILE.VDX"));
     },
     1,
     {"passed_over changed_since_converted", "done restored", "passed_over restore_target_missing"}},
    {"a kept value file missing",
     false,
     {"--restore", "@kept"},
     [](Site& site, test::ProcessOptions&) {
         convert_with_backup(site);
         fs::remove(site.kept + "/FAREAS.TXT");
     },
     1,
     {"done restored", "passed_over kept_value_file_missing", "done restored"}},
};

class ReportOfEachOutcome : public testing::TestWithParam<Row> {};

// Runs the row's program over a prepared site, its report to `report`.
test::ProcessResult run_row(const Row& row, Site& site, const std::string& report) {
    test::ProcessOptions options;
    if (row.prepare) row.prepare(site, options);
    std::vector<std::string> arguments;
    for (std::string option : row.options) {
        if (option.starts_with('@')) option = site.root.file(option.substr(1));
        arguments.push_back(option);
    }
    arguments.insert(arguments.end(), {"--report", report, site.dir});
    return test::run_process(row.scanner ? RECONV1_PATH : RECONV2_PATH, arguments, options);
}

// The report's text with the site's root as "@", for two sites to compare.
std::string without_root(std::string text, const Site& site) {
    for (std::size_t at; (at = text.find(site.root.path())) != std::string::npos;)
        text.replace(at, site.root.path().size(), "@");
    return text;
}

TEST_P(ReportOfEachOutcome, ReadsAsTheConsoleLinesOfTheSameRun) {
    const Row& row = GetParam();
    if (row.needs_root && !test::running_as_root()) GTEST_SKIP() << "needs root to drop to another account";
    const test::ReportedProgram program{row.scanner ? RECONV1_PATH : RECONV2_PATH, row.scanner ? "reconv1" : "reconv2",
                                        "",
                                        std::find(row.options.begin(), row.options.end(), "-n") != row.options.end()};

    Site site;
    const test::ProcessResult run = run_row(row, site, site.report());
    EXPECT_EQ(run.exit_status, row.status) << run.out << run.err;
    test::ReportedProgram in_file = program;
    in_file.data_dir = site.dir + "/";
    const std::string report = test::read_text(site.report());
    const test::ReportedRun reported = test::check_report(report, run, in_file);
    EXPECT_EQ(test::outcomes(reported), row.outcomes) << report;
    if (reported.read) {
        EXPECT_EQ(reported.run["ended"].string(), row.ended);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(site.report().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the report is its owner's alone";

    // The same run with the report on standard output in place of the lines: the same
    // objects, and nothing else there.
    Site again;
    const test::ProcessResult on_output = run_row(row, again, "-");
    EXPECT_EQ(on_output.exit_status, row.status);
    test::ReportedProgram on_stdout = program;
    on_stdout.data_dir = again.dir + "/";
    on_stdout.lines_in_report = true;
    test::check_report(on_output.out, on_output, on_stdout);
    std::string objects = without_root(on_output.out, again);
    std::string in_the_file = without_root(report, site);
    // The fatal line names the thread that wrote it.
    const auto without_errors = [](std::string text) {
        const std::size_t at = text.rfind("\"errors\":");
        return at == std::string::npos ? text : text.substr(0, at);
    };
    EXPECT_EQ(without_errors(objects), without_errors(in_the_file));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ReportOfEachOutcome, testing::ValuesIn(kRows), test::row_name<Row>);

// Each cause's code and its words, as its line gives them; the edits the scanner kept.
TEST(ReportCauses, GiveTheCodeAndItsWords) {
    Site site;
    fs::create_directory(site.path("GRPFILE.TMP"));
    fs::remove(site.path("NODEFILE.TXT"));
    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--report", site.report(), site.dir});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto objects = test::json::parse_lines(test::read_text(site.report()));
    ASSERT_EQ(objects.size(), 4u);
    const test::json::Value& refused = objects[0]["causes"].array().at(0);
    EXPECT_EQ(refused["cause"].string(), "temporary_file_not_created");
    EXPECT_EQ(refused["code"].integer(), 5);
    EXPECT_EQ(refused["words"].string(), "access denied");
    EXPECT_EQ(refused["line"].string(),
              "GRPFILE.TMP cannot be created (error 5: access denied), GRPFILE.VDX passed over");
    EXPECT_EQ(objects[0]["records"].integer(), 3);
    const test::json::Value& missing = objects[2]["causes"].array().at(0);
    EXPECT_EQ(missing["cause"].string(), "value_file_not_found");
    EXPECT_EQ(missing["code"].integer(), 2);
    EXPECT_EQ(missing["words"].string(), "file not found");
    const test::json::Value& converted = objects[1]["causes"].array().at(0);
    EXPECT_FALSE(converted.has("code")) << "no failure, no code";
}

// The scanner's second scan over an edited value file: where the edits now are.
TEST(ReportCauses, TellWhereTheScannerKeptTheEdits) {
    Site site;
    test::write_text(site.path("FAREAS.TXT"), "0.50,0.25\r\n0,0\r\n");
    const test::ProcessResult run = test::run_process(RECONV1_PATH, {"--report", site.report(), site.dir});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto objects = test::json::parse_lines(test::read_text(site.report()));
    ASSERT_EQ(objects.size(), 4u);
    const test::json::Value& kept = objects[1]["causes"].array().at(0);
    EXPECT_EQ(kept["cause"].string(), "scanned");
    EXPECT_EQ(kept["edits_kept_as"].string(), "FAREAS.TXT.edited");
    EXPECT_EQ(kept["line"].string(),
              "FAREAS.VDX scanned correctly; the old FAREAS.TXT differs from the scan in line 1 and is kept as "
              "FAREAS.TXT.edited");
    EXPECT_FALSE(objects[0]["causes"].array().at(0).has("edits_kept_as"));
}

// A run-time error's line, on the way out: the code the line shows and its words.
TEST(ReportCauses, OfARunTimeErrorGiveItsNumber) {
    Site site;
    test::ProcessOptions options;
    options.file_size_limit = data_file_kinds()[0].new_record_size;
    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--report", site.report(), site.dir}, options);
    ASSERT_EQ(run.exit_status, 144) << run.err;
    const auto objects = test::json::parse_lines(test::read_text(site.report()));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["outcome"].string(), "failed");
    const test::json::Value& cause = objects[0]["causes"].array().at(0);
    EXPECT_EQ(cause["code"].integer(), 144);
    EXPECT_EQ(cause["words"].string(), "a file size limit is reached");
    EXPECT_EQ(objects[1]["status"].integer(), 144);
}

// A new file with no room: the dry run foretells the real run's end, which the report of
// each tells as the file's outcome, with the code and the words of a full disk.
TEST(ReportOfAFullDisk, ForetoldAndMet) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to mount a tmpfs";
    test::SmallDisk disk(4 * 1024 * 1024);
    if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
    samples::write_sample_installation(disk.path(), 1, 1, 1);
    ASSERT_EQ(test::run_process(RECONV1_PATH, {disk.path()}).exit_status, 0);
    fs::resize_file(disk.path() + "/GRPFILE.VDX", 8'000'000 * data_file_kinds()[0].old_record_size);
    test::TempDir out;
    const std::string report = out.file("report.json");
    const test::ReportedProgram program{RECONV2_PATH, "reconv2", disk.path() + "/", true};

    const test::ProcessResult dry = test::run_process(RECONV2_PATH, {"-n", "--report", report, disk.path()});
    EXPECT_EQ(dry.exit_status, 1);
    const test::ReportedRun foretold = test::check_report(test::read_text(report), dry, program);
    EXPECT_EQ(test::outcomes(foretold), std::vector<std::string>{"ends_run new_file_does_not_fit"});
    ASSERT_TRUE(foretold.read);
    EXPECT_EQ(foretold.run["lines"].array().size(), 1u) << "a real run ends here ...";

    test::ReportedProgram real = program;
    real.dry_run = false;
    const test::ProcessResult met = test::run_process(RECONV2_PATH, {"--report", report, disk.path()});
    EXPECT_EQ(met.exit_status, 144);
    const test::ReportedRun told = test::check_report(test::read_text(report), met, real);
    EXPECT_EQ(test::outcomes(told), std::vector<std::string>{"failed new_file_does_not_fit"});
    ASSERT_EQ(told.files.size(), 1u);
    const test::json::Value& cause = told.files[0]["causes"].array().at(0);
    EXPECT_EQ(cause["code"].integer(), 144);
    EXPECT_EQ(cause["words"].string(), "the disk is full");
}

// Names and paths that are no plain text: each string a valid JSON string, read back as
// the bytes it stands for, those that are no UTF-8 as the replacement character; a line
// holds the path as the console shows it, in the programs' quoting.
TEST(ReportStrings, EscapeWhatIsNoText) {
    test::TempDir root;
    const std::string odd = root.file("d\x1b[2J\n\"\\\xff\xc3\xa9");
    fs::create_directory(odd);
    samples::write_sample_installation(odd, 1, 1, 1);
    fs::remove(odd + "/FAREAS.VDX");
    const std::string report = root.file("r.json");
    const test::ProcessResult run = test::run_process(RECONV1_PATH, {"--report", report, odd});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string text = test::read_text(report);
    for (const char c : text) EXPECT_FALSE(c == '\x1b' || c == '\xff') << "no control or stray byte as it is";
    const auto objects = test::json::parse_lines(text);
    ASSERT_EQ(objects.size(), 4u);
    const std::string shown = root.file("d\x1b[2J\n\"\\\xEF\xBF\xBD\xc3\xa9") + "/";
    EXPECT_EQ(objects[3]["data_directory"].string(), shown);
    EXPECT_NE(objects[1]["causes"].array().at(0)["line"].string().find(quoting::shown(odd + "/FAREAS.VDX")),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------
// The report as a new file: where it may go, and what stands under its name before.

struct Refusal {
    const char* name;
    std::function<std::string(Site&)> report;  // the --report argument; may plant what stands there
    std::string line;                          // after "reconv2: ", "@" for the site's root
};

void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

const Refusal kRefusals[] = {
    {"a data file's name", [](Site& site) { return site.root.file("GRPFILE.VDX"); },
     "the report '@/GRPFILE.VDX' would take the name of a data file, value file or temporary file"},
    {"a value file's name in another case", [](Site& site) { return site.path("nodefile.txt"); },
     "the report '@/data/nodefile.txt' would take the name of a data file, value file or temporary file"},
    {"a temporary file's name", [](Site& site) { return site.path("FAREAS.TMP"); },
     "the report '@/data/FAREAS.TMP' would take the name of a data file, value file or temporary file"},
    {"no file name", [](Site& site) { return site.out + "/"; }, "the report '@/out/' names no file"},
    {"a directory", [](Site& site) { return site.out; }, "cannot make the report '@/out' (error 5: access denied)"},
    {"a directory that is not there", [](Site& site) { return site.root.file("none/report.json"); },
     "cannot make the report '@/none/report.json' (error 2: file not found)"},
    {"another account's link on the way",
     [](Site& site) {
         const std::string link = site.root.file("link");
         fs::create_directory_symlink(site.out, link);
         ::lchown(link.c_str(), test::kNobodyUid, test::kNobodyUid);
         return link + "/report.json";
     },
     "'@/link/report.json': the link '@/link' is another account's, not followed"},
};

class ReportRefused : public testing::TestWithParam<Refusal> {};

TEST_P(ReportRefused, BeforeTheBannerWithNothingTouched) {
    const Refusal& row = GetParam();
    if (std::string(row.name).find("account") != std::string::npos && !test::running_as_root())
        GTEST_SKIP() << "needs root to give a link to another account";
    Site site;
    const std::string report = row.report(site);
    const auto before = test::read_bytes(site.path("GRPFILE.VDX"));
    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--report", report, site.dir});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    std::string line = row.line;
    for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, site.root.path());
    EXPECT_EQ(run.err, "reconv2: " + line + "\n");
    EXPECT_TRUE(test::read_bytes(site.path("GRPFILE.VDX")) == before);
    EXPECT_FALSE(test::file_exists(site.path("GRPFILE.TMP")));
    EXPECT_FALSE(test::file_exists(site.out + "/report.json"));
}

INSTANTIATE_TEST_SUITE_P(Names, ReportRefused, testing::ValuesIn(kRefusals), test::row_name<Refusal>);

// Whatever stands under the report's name goes, and is never written through: a link
// planted to another file, a second name of another file, an earlier report.
TEST(ReportFile, IsMadeAnewWhateverStoodUnderItsName) {
    Site site;
    const std::string decoy = site.root.file("decoy");
    test::write_text(decoy, "precious\n");
    const std::string linked = site.out + "/linked.json", named = site.out + "/named.json",
                      earlier = site.out + "/earlier.json";
    fs::create_symlink(decoy, linked);
    fs::create_hard_link(decoy, named);
    test::write_text(earlier, "an earlier report, longer than this run's objects will be" + std::string(4000, '.'));
    for (const std::string& report : {linked, named, earlier}) {
        SCOPED_TRACE(report);
        const test::ProcessResult run = test::run_process(RECONV1_PATH, {"--report", report, site.dir});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        struct stat st {};
        ASSERT_EQ(::lstat(report.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        const auto objects = test::json::parse_lines(test::read_text(report));
        EXPECT_EQ(objects.size(), 4u);
    }
    EXPECT_EQ(test::read_text(decoy), "precious\n");
}

// A run refused before it starts (another at work in the data directory) leaves the
// report of the run before it as it was.
TEST(ReportFile, OfAnEarlierRunStaysWhereARunIsRefused) {
    Site site;
    ASSERT_EQ(test::run_process(RECONV1_PATH, {"--report", site.report(), site.dir}).exit_status, 0);
    const std::string earlier = test::read_text(site.report());
    const int held = ::open(site.dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const test::ProcessResult run = test::run_process(RECONV2_PATH, {"--report", site.report(), site.dir});
    ::close(held);
    EXPECT_EQ(run.exit_status, 32);
    EXPECT_EQ(test::read_text(site.report()), earlier);
}

// --report is the scanner's and the converter's: reconv-verify takes none.
TEST(ReportOption, IsNotTheVerifiersOwn) {
    Site site;
    const test::ProcessResult run =
        test::run_process(RECONV_VERIFY_PATH, {"--report", site.report(), site.dir, site.dir});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_FALSE(test::file_exists(site.report()));
}

}  // namespace
}  // namespace reconv
