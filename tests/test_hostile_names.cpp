// Names of another's choosing in every line that shows a path or a name, in both programs
// and reconv-verify: escape sequences (a window title, a cleared screen, colours), a
// newline followed by a forged success line, bytes that are not UTF-8, a lone carriage
// return, a C1 control, a control that reverses the text behind it. Each line shows the
// name in the programs' quoting (program/quoting.hpp), which the unit test of the quoting
// pins down byte for byte; here every line that names a path is seen to use it, and no
// run writes a byte a terminal would act on, nor a line more than it should.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/quoting.hpp"
#include "samples/installation.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;
using quoting::Quotes;

struct HostileName {
    const char* name;
    std::string text;
};
void PrintTo(const HostileName& row, std::ostream* os) { *os << row.name; }

const HostileName kNames[] = {
    {"escape sequences", "x\033]0;owned\a\033[2J\033[31mred"},
    {"a newline and a forged line", "d\nGRPFILE.VDX successfully converted"},
    {"bytes that are not UTF-8", "bad\xff\xfe\xc0\xaf"},
    {"a lone carriage return", "cr\rGRPFILE.VDX successfully converted"},
    {"a C1 control",
     "c1\xc2\x9b"
     "2J"},
    {"a control that reverses the text behind it",
     "rlo\xe2\x80\xae"
     "detrevnoc"},
};

// The bytes of `out` a terminal would act on: any control but the line end, and anything
// that is not ASCII text (the rows' names hold nothing else once quoted).
std::string raw_controls(const std::string& out) {
    std::string found;
    for (const char c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\n' && (byte < 0x20 || byte >= 0x7F)) found += quoting::shown(std::string(1, c), Quotes::always);
    }
    return found;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// One run of a program and the line it must write about the hostile path: on standard
// error before the banner (`on_error`), else on standard output; `lines`, where not 0, how
// many lines that stream holds in all.
struct Expected {
    test::ProcessResult run;
    std::string line;
    bool on_error = false;
    std::size_t lines = 0;
};

class HostileNames : public testing::TestWithParam<HostileName> {
protected:
    void SetUp() override { ::chmod(root_.path().c_str(), 0755); }

    // A directory under the hostile name in the scratch root, made afresh with `suffix`.
    std::string place(const std::string& suffix = {}) {
        const std::string path = root_.file(GetParam().text + suffix);
        fs::remove_all(path);
        return path;
    }
    std::string installation(const std::string& suffix = {}) {
        const std::string path = place(suffix);
        fs::create_directory(path);
        samples::write_sample_installation(path, 3, 2, 4);
        return path;
    }

    static test::ProcessResult run(const char* program, const std::vector<std::string>& arguments,
                                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        test::ProcessOptions options;
        options.environment = environment;
        return test::run_process(program, arguments, options);
    }

    static void check(const Expected& expected) {
        const std::string& stream = expected.on_error ? expected.run.err : expected.run.out;
        SCOPED_TRACE(quoting::shown(expected.run.out, Quotes::always) + " / " +
                     quoting::shown(expected.run.err, Quotes::always));
        const std::vector<std::string> lines = lines_of(stream);
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected.line), lines.end())
            << "no line " << quoting::shown(expected.line, Quotes::always);
        if (expected.lines != 0) {
            EXPECT_EQ(lines.size(), expected.lines);
        }
        EXPECT_EQ(raw_controls(expected.run.out), "");
        EXPECT_EQ(raw_controls(expected.run.err), "");
    }

    test::TempDir root_;
};

// The lines before the banner, which always quote what the user named.
TEST_P(HostileNames, RefusalsBeforeTheBanner) {
    for (const auto& [program, name] : {std::pair{RECONV1_PATH, "reconv1"}, std::pair{RECONV2_PATH, "reconv2"}}) {
        SCOPED_TRACE(name);
        const std::string p(name);
        const std::string nothing = place(), quoted = quoting::shown(nothing, Quotes::always);
        check({run(program, {nothing}), p + ": there is no directory " + quoted, true, 1});
        check({run(program, {}, {{"VELDOR", nothing}}), p + ": VELDOR=" + quoted + " names no file or directory", true,
               1});
        test::write_text(nothing, "a file");
        check({run(program, {nothing}), p + ": " + quoted + " is not a directory", true, 1});
        check({run(program, {}, {{"VELDOR", nothing}}), p + ": VELDOR=" + quoted + " is not a directory", true, 1});
        const std::string option = "--" + GetParam().text;
        check({run(program, {option}), p + ": unknown option " + quoting::shown(option), true, 2});

        // Another program at work there: the lock is held.
        const std::string dir = installation();
        const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        check({run(program, {dir}),
               p + ": another reconv1 or reconv2 is working in " + quoting::shown(dir + "/", Quotes::always), true, 1});
        ::close(held);
    }
}

// The lines about the data directory, which show its path bare where it is plain text.
TEST_P(HostileNames, LinesAfterTheBanner) {
    for (const auto& [program, converter] : {std::pair{RECONV1_PATH, false}, std::pair{RECONV2_PATH, true}}) {
        SCOPED_TRACE(converter ? "reconv2" : "reconv1");
        const std::string dir = installation();
        fs::remove(dir + "/GRPFILE.VDX");
        test::write_text(dir + "/FAREAS.VDX", "not a whole number of records");
        check({run(program, {dir}), "Unable to find " + quoting::shown(dir + "/GRPFILE.VDX"), false, 6});
        check({run(program, {dir}), quoting::shown(dir + "/FAREAS.VDX") + " format incorrect", false, 6});
        if (!converter) continue;
        const std::string empty = place("-empty");
        fs::create_directory(empty);
        check({run(program, {"--dry-run", empty}),
               "no data file in " + quoting::shown(empty + "/") + ", is it the data directory?", false, 7});
    }
}

// The way back: the backup directory in every line that names it.
TEST_P(HostileNames, TheBackupDirectory) {
    const std::string dir = installation("-data");
    ASSERT_EQ(run(RECONV1_PATH, {dir}).exit_status, 0);
    const std::string kept = place("-kept"), shown = quoting::shown(kept + "/");
    check({run(RECONV2_PATH, {"-n", "--backup", kept, dir}), "The old data files would be kept in " + shown, false});
    check({run(RECONV2_PATH, {"--backup", kept, dir}), "The old data files are kept in " + shown, false, 7});
    check({run(RECONV2_PATH, {"--backup", kept, dir}),
           "reconv2: " + quoting::shown(kept, Quotes::always) + " is neither a new directory nor an empty one", true,
           1});
    check({run(RECONV2_PATH, {"-n", "--restore", kept, dir}), "GRPFILE.VDX can be restored from " + shown, false});
    fs::remove(dir + "/FAREAS.VDX");
    const test::ProcessResult restore = run(RECONV2_PATH, {"--restore", kept, dir});
    check({restore, "The old data files are put back from " + shown, false, 7});
    check({restore, "GRPFILE.VDX restored from " + shown, false, 7});
    check({restore, quoting::shown(dir + "/FAREAS.VDX") + " is missing, left so; its old file stays kept", false, 7});
    fs::remove(kept + "/NODEFILE.VDX");
    check({run(RECONV2_PATH, {"--restore", kept, dir}), "NODEFILE.VDX is not kept in " + shown + ", nothing to restore",
           false, 7});
    const std::string nowhere = place("-nowhere");
    check({run(RECONV2_PATH, {"--restore", nowhere, dir}),
           "reconv2: there is no directory " + quoting::shown(nowhere, Quotes::always) + " to restore from", true, 1});
    const std::string deeper = nowhere + "/kept";
    check({run(RECONV2_PATH, {"--backup", deeper, dir}),
           "reconv2: cannot create the directory " + quoting::shown(deeper, Quotes::always) +
               " (error 2: file not found)",
           true, 1});
    const int held = ::open(kept.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    check({run(RECONV2_PATH, {"--restore", kept, dir}),
           "reconv2: another reconv2 is working with " + quoting::shown(kept + "/", Quotes::always), true, 1});
    ::close(held);
}

// reconv-verify: its directories, and the files it cannot read.
TEST_P(HostileNames, TheVerifiersLines) {
    const std::string old_dir = installation("-old"), new_dir = installation("-new");
    ASSERT_EQ(run(RECONV1_PATH, {new_dir}).exit_status, 0);
    ASSERT_EQ(run(RECONV2_PATH, {new_dir}).exit_status, 0);
    const std::string old_quoted = quoting::shown(old_dir, Quotes::always),
                      new_quoted = quoting::shown(new_dir, Quotes::always);
    check({run(RECONV_VERIFY_PATH, {new_dir, old_dir}),
           "reconv-verify: the directories seem to be given the wrong way round: " + new_quoted +
               " holds data files in the new layout, " + old_quoted +
               " in the old; the copy taken before the migration comes first",
           true, 1});
    const std::string nowhere = place("-nowhere");
    check({run(RECONV_VERIFY_PATH, {old_dir, nowhere}),
           "reconv-verify: " + quoting::shown(nowhere, Quotes::always) + " is not a directory", true, 2});
    check({run(RECONV_VERIFY_PATH, {new_dir, new_dir}),
           "reconv-verify: " + new_quoted +
               " is no copy taken before the migration: GRPFILE.VDX, FAREAS.VDX, NODEFILE.VDX there are in the "
               "new layout already; the copy taken before the migration comes first",
           true, 1});
    fs::remove(new_dir + "/FAREAS.VDX");
    ASSERT_EQ(::mkfifo((new_dir + "/FAREAS.VDX").c_str(), 0600), 0);
    check({run(RECONV_VERIFY_PATH, {old_dir, new_dir}),
           "FAREAS.VDX: cannot read " + quoting::shown(new_dir + "/FAREAS.VDX") + " (error 5: access denied)", false,
           3});
}

// A data directory that cannot be read, as an account that may only pass through it.
TEST_P(HostileNames, AnUnreadableDataDirectory) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to run the programs as another account";
    const std::string dir = installation();
    ASSERT_EQ(::chmod(dir.c_str(), 0311), 0);
    test::ProcessOptions options;
    options.run_as_uid = test::kNobodyUid;
    check({test::run_process(RECONV1_PATH, {dir}, options),
           "reconv1: cannot read the data directory " + quoting::shown(dir + "/", Quotes::always), true, 1});
}

// Another account's link under the hostile name, on the way to the data directory, and
// the link shown as it is named.
TEST_P(HostileNames, ARefusedLink) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to give the link another owner";
    const std::string target = installation("-target");
    const std::string link = place("-link");
    fs::create_directory_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), test::kNobodyUid, test::kNobodyUid), 0);
    const std::string line = ": " + quoting::shown(link + "/", Quotes::always) + ": the link " +
                             quoting::shown(link, Quotes::always) + " is another account's, not followed";
    check({run(RECONV1_PATH, {link}), "reconv1" + line, true, 1});
    check({run(RECONV2_PATH, {}, {{"VELDOR", link}}), "reconv2" + line, true, 1});
    check({run(RECONV_VERIFY_PATH, {target, link}), "reconv-verify" + line, true, 1});
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileNames, testing::ValuesIn(kNames), test::row_name<HostileName>);

}  // namespace
}  // namespace reconv
