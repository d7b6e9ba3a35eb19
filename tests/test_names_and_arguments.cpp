// Both programs as processes, on which files they take and where: the nine fixed names
// matched in any ASCII letter case, as the old file systems matched them, with a name
// that several entries could stand for passed over; and the data directory, from the
// command line, from VELDOR, or from the current directory.
//
// Every test compares the whole scratch tree, byte for byte, with what it must hold after
// each program, so a file written under the wrong spelling, a stray temporary file or a
// file touched that should not be all show.
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "samples/sample_records.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using test::ProcessResult;
using test::TempDir;
namespace fs = std::filesystem;

const std::string& kScanBanner = test::kScannerBanner;
const std::string& kConvertBanner = test::kConverterBanner;

struct Program {
    const char* path;
    const char* name;
    const std::string& banner;
    const char* done;  // what the line of a file that went through says behind its name
};
const Program kScanner{RECONV1_PATH, "reconv1", kScanBanner, " scanned correctly"};
const Program kConverter{RECONV2_PATH, "reconv2", kConvertBanner, " successfully converted"};
const Program* const kPrograms[] = {&kScanner, &kConverter};

std::string replaced(std::string text, char mark, const std::string& by) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, 1, by);
    return text;
}

ProcessResult run(const Program& program, const std::vector<std::string>& arguments,
                  const std::optional<std::string>& veldor, const std::string& current) {
    test::ProcessOptions options;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    if (veldor) options.environment.emplace_back("VELDOR", *veldor);
    options.working_directory = current;
    return test::run_process(program.path, arguments, options);
}

// ---------------------------------------------------------------------------------------
// The files the programs write, for the sample installation below, as an installation
// spelled exactly as the programs spell it gets them.

constexpr std::size_t kRecords[3] = {3, 5, 7};
constexpr std::uint32_t kSeed = 11;

struct Reference {
    std::string old_records[3], values[3], new_records[3];
};

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const Reference& reference() {
    static const Reference made = [] {
        Reference ref;
        TempDir dir;
        for (std::size_t f = 0; f < 3; ++f) {
            const DataFileKind& kind = data_file_kinds()[f];
            ref.old_records[f] = as_text(samples::sample_file(kind, kRecords[f], kSeed));
            test::write_text(dir.file(kind.data_name), ref.old_records[f]);
        }
        EXPECT_EQ(run(kScanner, {}, dir.path(), dir.path()).exit_status, 0);
        for (std::size_t f = 0; f < 3; ++f) ref.values[f] = test::read_text(dir.file(data_file_kinds()[f].value_name));
        EXPECT_EQ(run(kConverter, {}, dir.path(), dir.path()).exit_status, 0);
        for (std::size_t f = 0; f < 3; ++f) {
            ref.new_records[f] = test::read_text(dir.file(data_file_kinds()[f].data_name));
            EXPECT_EQ(ref.new_records[f].size(), kRecords[f] * data_file_kinds()[f].new_record_size);
        }
        return ref;
    }();
    return made;
}

// A regular file's bytes as a failure message shows them: the reference files by name,
// short texts as they are, anything else by size and digest.
std::string label(const std::string& bytes) {
    const Reference& ref = reference();
    for (std::size_t f = 0; f < 3; ++f) {
        const std::string name(data_file_kinds()[f].data_name);
        if (bytes == ref.old_records[f]) return "old records of " + name;
        if (bytes == ref.values[f]) return "values of " + name;
        if (bytes == ref.new_records[f]) return "new records of " + name;
    }
    if (bytes.size() <= 40) return "\"" + bytes + "\"";
    return std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>()(bytes));
}

// Everything below `root`, by path below it: regular files by label(), directories and
// symbolic links (never followed) as such.
using Tree = std::map<std::string, std::string>;

Tree snapshot(const std::string& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string().substr(root.size() + 1);
        if (entry.is_symlink()) tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) tree[name] = "directory";
        else tree[name] = label(test::read_text(entry.path().string()));
    }
    return tree;
}

// ---------------------------------------------------------------------------------------
// Names in any case. One installation per row, in <root>/data, which VELDOR names; the
// scanner runs, then the converter on what the scanner left.

struct Content {
    enum class Kind { old_records, values, new_records, text, directory, link, gone } kind;
    std::size_t file = 0;  // whose reference records or values
    std::string text;      // the text; behind reference bytes, more bytes; a link's target
};
Content old_of(std::size_t f, std::string more = "") { return {Content::Kind::old_records, f, std::move(more)}; }
Content values_of(std::size_t f, std::string more = "") { return {Content::Kind::values, f, std::move(more)}; }
Content new_of(std::size_t f) { return {Content::Kind::new_records, f, ""}; }
Content text(std::string text) { return {Content::Kind::text, 0, std::move(text)}; }
Content directory() { return {Content::Kind::directory, 0, ""}; }
Content link_to(std::string target) { return {Content::Kind::link, 0, std::move(target)}; }
Content gone() { return {Content::Kind::gone, 0, ""}; }

std::string bytes_of(const Content& content) {
    const Reference& ref = reference();
    switch (content.kind) {
        case Content::Kind::old_records: return ref.old_records[content.file] + content.text;
        case Content::Kind::values: return ref.values[content.file] + content.text;
        case Content::Kind::new_records: return ref.new_records[content.file];
        default: return content.text;
    }
}

struct Entry {
    std::string name;  // in the data directory
    Content content;
};

void plant(const std::string& dir, const Entry& entry) {
    const std::string path = dir + "/" + entry.name;
    switch (entry.content.kind) {
        case Content::Kind::directory: fs::create_directory(path); break;
        case Content::Kind::link: fs::create_symlink(entry.content.text, path); break;
        default: test::write_text(path, bytes_of(entry.content)); break;
    }
}

void expect_in(Tree& tree, const Entry& entry) {
    const std::string name = "data/" + entry.name;
    switch (entry.content.kind) {
        case Content::Kind::gone: tree.erase(name); break;
        case Content::Kind::directory: tree[name] = "directory"; break;
        case Content::Kind::link: tree[name] = "link to " + entry.content.text; break;
        default: tree[name] = label(bytes_of(entry.content)); break;
    }
}

// One data file's part of a row: the entries there at the start, and for each program
// its line ("" for none; "@" stands for the data directory with its '/') and the entries
// it writes, replaces or removes. Every other entry must stay as it was.
struct FileCase {
    std::vector<Entry> start;
    std::string scan_line;
    std::vector<Entry> scanned;
    std::string convert_line;
    std::vector<Entry> converted;
};

std::string name_of(std::size_t f, std::string_view DataFileKind::*name) {
    return std::string(data_file_kinds()[f].*name);
}
std::string scanned(std::size_t f) { return name_of(f, &DataFileKind::data_name) + kScanner.done; }
std::string converted(std::size_t f) { return name_of(f, &DataFileKind::data_name) + kConverter.done; }

// The data file spelled as the programs spell it, going through both.
FileCase usual(std::size_t f) {
    const std::string data = name_of(f, &DataFileKind::data_name);
    return {{{data, old_of(f)}},
            scanned(f),
            {{name_of(f, &DataFileKind::value_name), values_of(f)}},
            converted(f),
            {{data, new_of(f)}}};
}

struct NameCase {
    const char* name;
    std::array<FileCase, 3> files;
};
void PrintTo(const NameCase& row, std::ostream* os) { *os << row.name; }

const std::vector<NameCase>& name_cases() {
    static const std::vector<NameCase> rows = {
        {"lower-case installation",
         {{{{{"grpfile.vdx", old_of(0)}},
            scanned(0),
            {{"GRPFILE.TXT", values_of(0)}},
            converted(0),
            {{"grpfile.vdx", new_of(0)}}},
           {{{"fareas.vdx", old_of(1)}},
            scanned(1),
            {{"FAREAS.TXT", values_of(1)}},
            converted(1),
            {{"fareas.vdx", new_of(1)}}},
           {{{"nodefile.vdx", old_of(2)}},
            scanned(2),
            {{"NODEFILE.TXT", values_of(2)}},
            converted(2),
            {{"nodefile.vdx", new_of(2)}}}}}},
        // Older value and temporary files in other spellings are replaced under theirs,
        // links among them too, never written through; an older value file that holds
        // lines of its own is kept beside it, under its spelling.
        {"mixed-case installation with older value and temporary files",
         {{{{{"GrpFile.Vdx", old_of(0)}, {"grpfile.txt", text("stale\r\n")}},
            scanned(0) + "; the old GRPFILE.TXT differs from the scan in line 1 and is kept as grpfile.txt.edited",
            {{"grpfile.txt", values_of(0)}, {"grpfile.txt.edited", text("stale\r\n")}},
            converted(0),
            {{"GrpFile.Vdx", new_of(0)}}},
           {{{"Fareas.VDX", old_of(1)}, {"fareas.tmp", text("left over")}},
            scanned(1),
            {{"FAREAS.TXT", values_of(1)}},
            converted(1),
            {{"Fareas.VDX", new_of(1)}, {"fareas.tmp", gone()}}},
           {{{"NodeFile.vdx", old_of(2)},
             {"nodefile.Txt", link_to("../outside.txt")},
             {"nodefile.tmp", link_to("/dev/full")}},
            scanned(2),
            {{"nodefile.Txt", values_of(2)}},
            converted(2),
            {{"NodeFile.vdx", new_of(2)}, {"nodefile.tmp", gone()}}}}}},
        {"the program's own spelling wins over the others",
         {{{{{"GRPFILE.VDX", old_of(0)}, {"grpfile.vdx", text("not records")}},
            scanned(0),
            {{"GRPFILE.TXT", values_of(0)}},
            converted(0),
            {{"GRPFILE.VDX", new_of(0)}}},
           {{{"FAREAS.VDX", old_of(1)}, {"FAREAS.TXT", text("stale\r\n")}, {"fareas.txt", text("other\r\n")}},
            scanned(1) + "; the old FAREAS.TXT differs from the scan in line 1 and is kept as FAREAS.TXT.edited",
            {{"FAREAS.TXT", values_of(1)}, {"FAREAS.TXT.edited", text("stale\r\n")}},
            converted(1),
            {{"FAREAS.VDX", new_of(1)}}},
           {{{"NODEFILE.VDX", old_of(2)}, {"NODEFILE.TMP", text("left over")}, {"nodefile.tmp", text("other")}},
            scanned(2),
            {{"NODEFILE.TXT", values_of(2)}},
            converted(2),
            {{"NODEFILE.VDX", new_of(2)}, {"NODEFILE.TMP", gone()}}}}}},
        // Candidates in byte order; a link to a regular file is one, a directory is not.
        {"a data file in several spellings is passed over",
         {{{{{"GrpFile.Vdx", old_of(0)},
             {"grpfile.vdx", old_of(0)},
             {"grpFILE.VDX", link_to("grpfile.vdx")},
             {"gRpFiLe.VdX", directory()}},
            "GRPFILE.VDX is ambiguous: GrpFile.Vdx, grpFILE.VDX, grpfile.vdx",
            {},
            "GRPFILE.VDX is ambiguous: GrpFile.Vdx, grpFILE.VDX, grpfile.vdx",
            {}},
           usual(1),
           {{{"nodefile.vdx", old_of(2)}, {"NodeFile.VDX", old_of(2)}},
            "NODEFILE.VDX is ambiguous: NodeFile.VDX, nodefile.vdx",
            {},
            "NODEFILE.VDX is ambiguous: NodeFile.VDX, nodefile.vdx",
            {}}}}},
        // A data file must be a regular file; a value file or temporary file to create
        // may be anything but a directory.
        {"entries the program could not open are no candidates",
         {{{{{"grpfile.vdx", old_of(0)},
             {"GrpFile.Vdx", directory()},
             {"Grpfile.vdx", link_to("nowhere")},
             {"GRPFile.vdx", link_to("GrpFile.Vdx")},
             {"grpfile.txt", directory()},
             {"grpfile.tmp", directory()}},
            scanned(0),
            {{"GRPFILE.TXT", values_of(0)}},
            converted(0),
            {{"grpfile.vdx", new_of(0)}}},
           usual(1),
           usual(2)}}},
        // The scanner would replace a link as value file, the converter reads regular
        // files only; the temporary file, like the scanner's value file, may be a link.
        {"a value or temporary file in several spellings passes its data file over",
         {{{{{"GRPFILE.VDX", old_of(0)}, {"grpfile.txt", values_of(0, "\x1A")}, {"GrpFile.Txt", link_to("nowhere")}},
            "GRPFILE.TXT is ambiguous: GrpFile.Txt, grpfile.txt",
            {},
            converted(0),
            {{"GRPFILE.VDX", new_of(0)}}},
           {{{"FAREAS.VDX", old_of(1)}, {"fareas.txt", text("a\r\n")}, {"Fareas.Txt", text("b\r\n")}},
            "FAREAS.TXT is ambiguous: Fareas.Txt, fareas.txt",
            {},
            "FAREAS.TXT is ambiguous: Fareas.Txt, fareas.txt",
            {}},
           {{{"NODEFILE.VDX", old_of(2)}, {"nodefile.tmp", text("x")}, {"NodeFile.Tmp", link_to("nowhere")}},
            scanned(2),
            {{"NODEFILE.TXT", values_of(2)}},
            "NODEFILE.TMP is ambiguous: NodeFile.Tmp, nodefile.tmp",
            {}}}}},
        // Only ASCII letters match in any case: a long s (U+017F) is no S.
        {"messages keep the program's spelling",
         {{{{{"grpfile.vdx", old_of(0, "\x07")}},
            "@GRPFILE.VDX format incorrect",
            {},
            "@GRPFILE.VDX format incorrect",
            {}},
           {{{"FAREA\xC5\xBF.VDX", old_of(1)}}, "Unable to find @FAREAS.VDX", {}, "Unable to find @FAREAS.VDX", {}},
           {{{"nodefile.txt", values_of(2)}},
            "Unable to find @NODEFILE.VDX",
            {},
            "Unable to find @NODEFILE.VDX",
            {}}}}},
    };
    return rows;
}

class NameSpelling : public testing::TestWithParam<NameCase> {};

TEST_P(NameSpelling, BothProgramsTakeTheFilesTheyMust) {
    const NameCase& row = GetParam();
    TempDir root;
    const std::string dir = root.file("data");
    fs::create_directory(dir);
    Tree expected{{"data", "directory"}};
    for (const FileCase& file : row.files)
        for (const Entry& entry : file.start) {
            plant(dir, entry);
            expect_in(expected, entry);
        }
    for (const Program* program : kPrograms) {
        SCOPED_TRACE(program->name);
        const bool scanner = program == &kScanner;
        std::string out = program->banner;
        for (const FileCase& file : row.files) {
            const std::string& line = scanner ? file.scan_line : file.convert_line;
            if (!line.empty()) out += replaced(line, '@', dir + "/") + "\n";
            for (const Entry& entry : scanner ? file.scanned : file.converted) expect_in(expected, entry);
        }
        const ProcessResult result = run(*program, {}, dir, root.path());
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(snapshot(root.path()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, NameSpelling, testing::ValuesIn(name_cases()), test::row_name<NameCase>);

// ---------------------------------------------------------------------------------------
// The data directory. Every row starts from the same scratch tree: <root>/data holds the
// area and node file but no group file, <root>/here only a group file in lower case,
// <root>/config.sys is an ordinary file. "@" stands for the root.

Tree plant_directory_tree(const std::string& root) {
    fs::create_directory(root + "/data");
    fs::create_directory(root + "/here");
    test::write_text(root + "/data/FAREAS.VDX", reference().old_records[1]);
    test::write_text(root + "/data/NODEFILE.VDX", reference().old_records[2]);
    test::write_text(root + "/here/grpfile.vdx", reference().old_records[0]);
    test::write_text(root + "/config.sys", "files=40\r\n");
    return snapshot(root);
}

// A name the user gave that is no data directory: one line on standard error, status 2,
// nothing on standard output, and no file touched. The current directory is <root>/data,
// and so is VELDOR where the row does not set it: neither is a place to fall back to.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> veldor;  // not given: <root>/data
    std::string why;                    // behind "reconv1: "
};
void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

const Refusal kRefusals[] = {
    {"a directory that is not there", {"@/missing"}, {}, "there is no directory '@/missing'"},
    {"a relative name, as typed", {"missing"}, {}, "there is no directory 'missing'"},
    {"a directory in another letter case", {"@/DATA"}, {}, "there is no directory '@/DATA'"},
    {"a wildcard pattern is no directory", {"@/d*a"}, {}, "there is no directory '@/d*a'"},
    {"an ordinary file", {"@/config.sys"}, {}, "'@/config.sys' is not a directory"},
    {"an ordinary file with a separator behind it", {"@/config.sys/"}, {}, "'@/config.sys/' is not a directory"},
    {"VELDOR naming nothing", {}, "@/missing", "VELDOR='@/missing' names no file or directory"},
    {"VELDOR naming a directory in another letter case", {}, "@/DATA", "VELDOR='@/DATA' names no file or directory"},
    {"VELDOR with a pattern matching nothing", {}, "@/x*z", "VELDOR='@/x*z' names no file or directory"},
    // A run in no directory would only say that no data file is there, and end as a success.
    {"VELDOR naming an ordinary file", {}, "@/config.sys", "VELDOR='@/config.sys' is not a directory"},
    {"VELDOR naming an ordinary file with a separator behind it",
     {},
     "@/config.sys/",
     "VELDOR='@/config.sys/' is not a directory"},
    // Quoted, a name shows as what it is: empty, with blanks at its ends, or with a quote
    // in it (written as a shell takes it back).
    {"an empty name", {""}, {}, "there is no directory ''"},
    {"a name of blanks at its ends", {" @/data "}, {}, "there is no directory ' @/data '"},
    {"a name with a quote in it", {"@/it's"}, {}, "there is no directory '@/it'\\''s'"},
};

class DataDirectoryRefused : public testing::TestWithParam<Refusal> {};

TEST_P(DataDirectoryRefused, OneLineOnStandardErrorAndNoFileTouched) {
    const Refusal& row = GetParam();
    TempDir root;
    const std::string at = root.path();
    const Tree before = plant_directory_tree(at);
    for (const Program* program : kPrograms) {
        SCOPED_TRACE(program->name);
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) arguments.push_back(replaced(argument, '@', at));
        const ProcessResult result =
            run(*program, arguments, row.veldor ? replaced(*row.veldor, '@', at) : at + "/data", at + "/data");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(program->name) + ": " + replaced(row.why, '@', at) + "\n");
        EXPECT_EQ(snapshot(at), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DataDirectoryRefused, testing::ValuesIn(kRefusals), test::row_name<Refusal>);

// A look at the named directory that fails otherwise than with no such entry tells
// nothing of the directory: the line names the cause, the status is its run-time error,
// and nothing is touched. Each row plants its cause in the tree: a loop of links at
// <root>/loop, or a directory <root>/private (root's, 0700) that the account running the
// programs (uid 65534) may not search, with a data directory inside.
struct LookFailure {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> veldor;  // not given: no VELDOR at all
    bool as_account;                    // run as uid 65534 (root runs the others)
    std::string why;                    // behind "reconv1: "
    int status;
};
void PrintTo(const LookFailure& row, std::ostream* os) { *os << row.name; }

const std::string kLoopCause = "(error 3: path not found)";
const std::string kDeniedCause = "(error 5: access denied)";
const LookFailure kLookFailures[] = {
    {"a loop of links named on the command line",
     {"@/loop"},
     {},
     false,
     "cannot tell whether '@/loop' is a directory " + kLoopCause,
     3},
    {"a directory below one that may not be searched",
     {"@/private/data"},
     {},
     true,
     "cannot tell whether '@/private/data' is a directory " + kDeniedCause,
     5},
    {"VELDOR naming a loop of links", {}, "@/loop", false, "cannot tell what VELDOR='@/loop' names " + kLoopCause, 3},
    {"VELDOR with a pattern in a loop of links",
     {},
     "@/loop/d*",
     false,
     "cannot tell what VELDOR='@/loop/d*' names " + kLoopCause,
     3},
    {"VELDOR below a directory that may not be searched",
     {},
     "@/private/data",
     true,
     "cannot tell what VELDOR='@/private/data' names " + kDeniedCause,
     5},
};

class DataDirectoryNotLookedAt : public testing::TestWithParam<LookFailure> {};

TEST_P(DataDirectoryNotLookedAt, TheCauseIsToldAsItself) {
    const LookFailure& row = GetParam();
    if (row.as_account && !test::running_as_root()) GTEST_SKIP() << "needs root, to run as another account";
    TempDir root;
    const std::string at = root.path();
    plant_directory_tree(at);
    fs::create_symlink("loop", at + "/loop");
    fs::create_directory(at + "/private");
    fs::copy(at + "/data", at + "/private/data");
    ::chmod((at + "/private").c_str(), 0700);
    ::chmod(at.c_str(), 0755);
    const Tree before = snapshot(at);
    for (const Program* program : kPrograms) {
        SCOPED_TRACE(program->name);
        test::ProcessOptions options;
        options.environment = {{"PATH", "/usr/bin:/bin"}};
        if (row.veldor) options.environment.emplace_back("VELDOR", replaced(*row.veldor, '@', at));
        options.working_directory = at;
        if (row.as_account) options.run_as_uid = test::kNobodyUid;
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) arguments.push_back(replaced(argument, '@', at));
        const ProcessResult result = test::run_process(program->path, arguments, options);
        EXPECT_EQ(result.exit_status, row.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(program->name) + ": " + replaced(row.why, '@', at) + "\n");
        EXPECT_EQ(snapshot(at), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DataDirectoryNotLookedAt, testing::ValuesIn(kLookFailures), test::row_name<LookFailure>);

// Where the programs work: their lines, and the files that change, only in `worked_in`.
struct Place {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> veldor;  // not given: no VELDOR at all
    const char* current;                // the current directory, below the root ("" for the root)
    std::vector<std::string> lines;     // the scanner's; the converter's say "successfully converted"
    const char* worked_in;              // below the root; nullptr: nothing changes anywhere
};
void PrintTo(const Place& row, std::ostream* os) { *os << row.name; }

const Place kPlaces[] = {
    {"a directory named on the command line; VELDOR naming nothing is not looked at",
     {"@/data"},
     "@/missing",
     "",
     {"Unable to find @/data/GRPFILE.VDX", scanned(1), scanned(2)},
     "data"},
    {"one separator behind the directory comes off and goes back on",
     {"@/data/"},
     {},
     "",
     {"Unable to find @/data/GRPFILE.VDX", scanned(1), scanned(2)},
     "data"},
    {"a relative directory stays relative",
     {"data"},
     {},
     "",
     {"Unable to find data/GRPFILE.VDX", scanned(1), scanned(2)},
     "data"},
    {"a relative directory with a separator",
     {"../data/"},
     "@/missing",
     "here",
     {"Unable to find ../data/GRPFILE.VDX", scanned(1), scanned(2)},
     "data"},
    {"VELDOR naming a directory by a relative name",
     {},
     "data",
     "",
     {"Unable to find data/GRPFILE.VDX", scanned(1), scanned(2)},
     "data"},
    {"VELDOR naming the root directory",
     {},
     "/",
     "here",
     {"Unable to find /GRPFILE.VDX", "Unable to find /FAREAS.VDX", "Unable to find /NODEFILE.VDX"},
     nullptr},
    {"VELDOR naming a pattern that matches the data directory",
     {},
     "@/d?ta",
     "here",
     {"Unable to find @/d?ta/GRPFILE.VDX", "Unable to find @/d?ta/FAREAS.VDX", "Unable to find @/d?ta/NODEFILE.VDX"},
     nullptr},
    {"a current directory holding only grpfile.vdx",
     {},
     {},
     "here",
     {scanned(0), "Unable to find @/here/FAREAS.VDX", "Unable to find @/here/NODEFILE.VDX"},
     "here"},
    {"an empty VELDOR is as good as none",
     {},
     "",
     "here",
     {scanned(0), "Unable to find @/here/FAREAS.VDX", "Unable to find @/here/NODEFILE.VDX"},
     "here"},
};

// What a directory the programs worked in holds after both: the data files they found
// converted under their own spelling, the value files beside them, no temporary file.
Tree worked(const std::string& where) {
    const Reference& ref = reference();
    if (where == "here")
        return {{"here/grpfile.vdx", label(ref.new_records[0])}, {"here/GRPFILE.TXT", label(ref.values[0])}};
    return {{"data/FAREAS.VDX", label(ref.new_records[1])},
            {"data/FAREAS.TXT", label(ref.values[1])},
            {"data/NODEFILE.VDX", label(ref.new_records[2])},
            {"data/NODEFILE.TXT", label(ref.values[2])}};
}

bool root_directory_holds_data_files() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/", error)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const DataFileKind& kind : data_file_kinds())
            if (name == kind.data_name) return true;
    }
    return false;
}

class DataDirectoryFound : public testing::TestWithParam<Place> {};

TEST_P(DataDirectoryFound, BothProgramsWorkThereOnly) {
    const Place& row = GetParam();
    if (row.veldor == "/" && root_directory_holds_data_files()) GTEST_SKIP() << "this host keeps data files in /";
    TempDir root;
    // The directory names in the messages are the current directory's as the host gives it.
    const std::string at = fs::canonical(root.path()).string();
    Tree expected = plant_directory_tree(at);
    std::vector<std::string> arguments;
    for (const std::string& argument : row.arguments) arguments.push_back(replaced(argument, '@', at));
    std::optional<std::string> veldor;
    if (row.veldor) veldor = replaced(*row.veldor, '@', at);
    const std::string current = *row.current ? at + "/" + row.current : at;

    for (const Program* program : kPrograms) {
        SCOPED_TRACE(program->name);
        std::string out = program->banner;
        for (std::string line : row.lines) {
            line = replaced(line, '@', at);
            if (line.ends_with(kScanner.done))
                line.replace(line.size() - std::strlen(kScanner.done), std::string::npos, program->done);
            out += line + "\n";
        }
        const ProcessResult result = run(*program, arguments, veldor, current);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, out);
    }
    if (row.worked_in) {
        const std::string prefix = std::string(row.worked_in) + "/";
        std::erase_if(expected, [&](const auto& entry) { return entry.first.starts_with(prefix); });
        expected.merge(worked(row.worked_in));
    }
    EXPECT_EQ(snapshot(at), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, DataDirectoryFound, testing::ValuesIn(kPlaces), test::row_name<Place>);

}  // namespace
}  // namespace reconv
