// The programs' answers to their command line: options come first, and "--" ends them;
// the usage or the version on standard output and status 0, or, for an option they do not
// know or anything behind a data directory, one line naming the problem and one that says
// where the usage is, on standard error, and status 2. Whatever the answer, not one file
// of the data directory is created or changed. And standard output that takes no line (a
// full device, a pipe whose reader is gone, a file at its size limit) is never a success.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reconv_version.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/digest_files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

Snapshot snapshot(const std::string& dir) {
    Snapshot files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::read_bytes(entry.path().string());
    }
    return files;
}

// A data directory with a small installation, which is also the current directory and
// VELDOR's value: wherever a program looked, it would find these files.
struct DataDir {
    test::TempDir dir;
    DataDir() { samples::write_sample_installation(dir.path(), 2, 3, 4); }
    test::ProcessResult run(const char* program, const std::vector<std::string>& arguments) const {
        test::ProcessOptions options;
        options.working_directory = dir.path();
        options.environment = {{"VELDOR", dir.path()}};
        return test::run_process(program, arguments, options);
    }
};

struct Program {
    const char* path;
    const char* name;
};
const Program kPrograms[] = {{RECONV1_PATH, "reconv1"}, {RECONV2_PATH, "reconv2"}};

// The --version answer: the version line, then the copyright and the licence as GNU
// programs give them.
std::string version_answer(const std::string& name) {
    return name + " (reconv) " RECONV_VERSION
                  "\n"
                  "Copyright (C) 2026-2027 the reconv authors\n"
                  "License MIT: <https://opensource.org/license/mit>.\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n";
}

TEST(CommandLine, HelpAndVersionTouchNoFile) {
    for (const Program& program : kPrograms) {
        for (const char* request : {"--help", "-h", "-?", "/?", "--version"}) {
            SCOPED_TRACE(std::string(program.name) + " " + request);
            const DataDir data;
            const Snapshot before = snapshot(data.dir.path());
            const auto run = data.run(program.path, {request});
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(snapshot(data.dir.path()), before);
            if (std::string_view(request) == "--version") {
                EXPECT_EQ(run.out, version_answer(program.name));
            } else {
                EXPECT_EQ(run.out.rfind(std::string("Usage: ") + program.name, 0), 0u) << run.out;
                for (const char* told : {"VELDOR", ".VDX", "GRPFILE.TXT", "Runtime error", "exit status"}) {
                    EXPECT_NE(run.out.find(told), std::string::npos) << told;
                }
            }
        }
    }
}

TEST(CommandLine, OnlyTheFirstArgumentIsAnOption) {
    for (const Program& program : kPrograms) {
        for (const std::vector<std::string>& arguments :
             std::vector<std::vector<std::string>>{{"--help", "--version"}, {"-h", "data"}, {"--version", "-h"}}) {
            SCOPED_TRACE(std::string(program.name) + " " + arguments.front() + " " + arguments.back());
            const DataDir data;
            const Snapshot before = snapshot(data.dir.path());
            const auto run = data.run(program.path, arguments);
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, data.run(program.path, {arguments.front()}).out);
            EXPECT_EQ(snapshot(data.dir.path()), before);
        }
    }
}

TEST(CommandLine, UnknownOptionsAndArgumentsBehindTheDirectoryAreRefused) {
    struct Row {
        std::vector<std::string> arguments;
        std::string why;  // the first line on standard error, behind "reconv1: "
    };
    const Row rows[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--HELP"}, "unknown option --HELP"},  // options are spelled in one case only
        {{"-help"}, "unknown option -help"},
        {{"-"}, "unknown option -"},
        {{"-x", "."}, "unknown option -x"},
        {{"--verbose", "--version"}, "unknown option --verbose"},
        {{"-x", "--", "."}, "unknown option -x"},
        // Behind the data directory, nothing may follow, not even an option or "--";
        // whether the directory is there does not matter.
        {{".", "--help"}, "one data directory only, and nothing after it"},
        {{"data", "more"}, "one data directory only, and nothing after it"},
        {{".", "--"}, "one data directory only, and nothing after it"},
        {{"--", ".", "-x"}, "one data directory only, and nothing after it"},
    };
    for (const Program& program : kPrograms) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(program.name) + " " + row.arguments.front());
            const DataDir data;
            const Snapshot before = snapshot(data.dir.path());
            const auto run = data.run(program.path, row.arguments);
            EXPECT_EQ(run.exit_status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string(program.name) + ": " + row.why + "\nTry '" + program.name + " --help'.\n");
            EXPECT_EQ(snapshot(data.dir.path()), before);
        }
    }
}

TEST(CommandLine, TwoDashesEndTheOptions) {
    struct Row {
        std::vector<std::string> arguments;
        std::string refusal;  // on standard error, behind "reconv1: "; empty: the run goes on
        bool dry_run_only = false;
    };
    const Row rows[] = {
        {{"--", "-x"}, "there is no directory '-x'"},
        {{"--", "--help"}, "there is no directory '--help'"},
        {{"--", "--"}, "there is no directory '--'"},
        {{"-n", "--", "-x"}, "there is no directory '-x'", true},
        {{"--dry-run", "--", "-n"}, "there is no directory '-n'", true},
        // A data directory whose name begins with a dash, and none at all.
        {{"--", "-data"}, ""},
        {{"--"}, ""},
    };
    for (const Program& program : kPrograms) {
        for (const Row& row : rows) {
            if (row.dry_run_only && std::string_view(program.name) != "reconv2") continue;
            std::string shown = program.name;
            for (const std::string& argument : row.arguments) shown += " " + argument;
            SCOPED_TRACE(shown);
            const DataDir data;
            std::filesystem::create_directory(data.dir.file("-data"));
            samples::write_sample_installation(data.dir.file("-data"), 2, 3, 4);
            const auto run = data.run(program.path, row.arguments);
            if (!row.refusal.empty()) {
                EXPECT_EQ(run.exit_status, 2);
                EXPECT_EQ(run.err, std::string(program.name) + ": " + row.refusal + "\n");
                EXPECT_EQ(run.out, "");
                continue;
            }
            EXPECT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // The installations hold no value files: the scanner writes one, the converter
            // asks for it and leaves its empty temporary file.
            const bool scanner = program.path == std::string(RECONV1_PATH);
            const std::string told =
                scanner ? "GRPFILE.VDX scanned correctly\n" : "Unable to find GRPFILE.TXT, run RECONV1\n";
            EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
            // The named directory, or without one the current directory, which VELDOR names.
            const std::string worked_in = row.arguments.size() == 2 ? data.dir.file("-data") : data.dir.path();
            EXPECT_TRUE(test::file_exists(worked_in + (scanner ? "/GRPFILE.TXT" : "/GRPFILE.TMP")));
        }
    }
}

// The copyright holder and the licence that --version names are the ones LICENSE names,
// for each of the three programs.
TEST(CommandLine, TheVersionNamesTheHolderAndLicenceOfTheLicenceFile) {
    const std::string licence = test::read_text(RECONV_SOURCE_DIR "/LICENSE");
    ASSERT_TRUE(licence.starts_with("MIT License\n")) << licence.substr(0, 40);
    const std::size_t copyright = licence.find("Copyright (c) ");
    ASSERT_NE(copyright, std::string::npos);
    const std::string line = licence.substr(copyright, licence.find('\n', copyright) - copyright);
    const std::string holder = line.substr(line.find(' ', std::string("Copyright (c) ").size()) + 1);
    for (const char* program : {RECONV1_PATH, RECONV2_PATH, RECONV_VERIFY_PATH}) {
        SCOPED_TRACE(program);
        const auto run = test::run_process(program, {"--version"});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_NE(run.out.find("\nCopyright (C) 2026-2027 " + holder + "\nLicense MIT: "), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out, version_answer(std::filesystem::path(program).filename().string()));
    }
}

// The usage and the version of each program fit a terminal of 80 columns: no line is
// wider than 79, none ends in a blank.
TEST(CommandLine, AnswersFitIn79Columns) {
    for (const char* program : {RECONV1_PATH, RECONV2_PATH, RECONV_VERIFY_PATH}) {
        for (const char* request : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program) + " " + request);
            const auto run = test::run_process(program, {request});
            EXPECT_EQ(run.exit_status, 0);
            std::size_t number = 0;
            for (std::size_t start = 0, end; start < run.out.size(); start = end + 1) {
                end = run.out.find('\n', start);
                const std::string line = run.out.substr(start, end - start);
                ++number;
                EXPECT_LE(line.size(), 79u) << "line " << number << ": " << line;
                EXPECT_FALSE(line.ends_with(' ')) << "line " << number << ": " << line;
            }
        }
    }
}

// A scratch installation in `root`/data, and the place for a backup of it, `root`/kept,
// which does not exist yet. In the arguments of a row, @ stands for the data directory
// and % for the backup's; in what a program wrote, they stand for them again.
struct Scratch {
    test::TempDir root;
    std::string data = root.file("data");
    std::string kept = root.file("kept");

    Scratch() {
        std::filesystem::create_directory(data);
        samples::write_sample_installation(data, 2, 3, 4);
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
    std::vector<std::string> arguments(const std::vector<std::string>& typed) const {
        std::vector<std::string> real;
        for (const std::string& argument : typed) real.push_back(replaced(replaced(argument, "@", data), "%", kept));
        return real;
    }
    std::string shown(const std::string& text) const { return replaced(replaced(text, data, "@"), kept, "%"); }
    // Every file of both directories, by name, with its bytes (a digest file's but for the
    // kept file it names, which is another in each installation).
    Snapshot files() const {
        Snapshot all;
        for (const auto& [dir, mark] : {std::pair{data, "@/"}, std::pair{kept, "%/"}}) {
            if (!std::filesystem::exists(dir)) continue;
            for (auto& [name, bytes] : snapshot(dir)) all[mark + name] = test::alike(name, std::move(bytes));
        }
        return all;
    }
};

struct Step {
    const char* program;
    std::vector<std::string> arguments;  // @ the data directory, % the backup's
};

// What one command line did in a scratch installation of its own, the scratch paths shown
// as @ and %.
struct Done {
    int status;
    std::string out;
    std::string err;
    Snapshot files;
    bool operator==(const Done&) const = default;
};

Done done(const std::vector<Step>& before, const Step& step) {
    const Scratch scratch;
    for (const Step& first : before)
        EXPECT_EQ(test::run_process(first.program, scratch.arguments(first.arguments)).exit_status, 0);
    const auto run = test::run_process(step.program, scratch.arguments(step.arguments));
    return {run.exit_status, scratch.shown(run.out), scratch.shown(run.err), scratch.files()};
}

std::string shown(const Step& step) {
    std::string text = std::filesystem::path(step.program).filename().string();
    for (const std::string& argument : step.arguments) text += " " + (argument.empty() ? "''" : argument);
    return text;
}

// The conventions people type by habit: each row's command line does exactly what the
// one it stands for does, in a scratch installation of its own (its lines, its status,
// every file it leaves).
TEST(CommandLine, SpellingsOfHabitDoWhatTheyStandFor) {
    struct Row {
        std::vector<Step> before;  // run first, in each of the two installations
        Step typed;
        Step same_as;
    };
    const Row rows[] = {
        // reconv-verify reads its options as the other two programs do.
        {{}, {RECONV_VERIFY_PATH, {"--", "@", "@"}}, {RECONV_VERIFY_PATH, {"@", "@"}}},
        {{}, {RECONV_VERIFY_PATH, {"-?"}}, {RECONV_VERIFY_PATH, {"--help"}}},
        {{}, {RECONV_VERIFY_PATH, {"/?"}}, {RECONV_VERIFY_PATH, {"-h"}}},
        {{}, {RECONV_VERIFY_PATH, {"--help", "@", "@"}}, {RECONV_VERIFY_PATH, {"--help"}}},
        // An option's argument behind "=".
        {{{RECONV1_PATH, {"@"}}}, {RECONV2_PATH, {"--backup=%", "@"}}, {RECONV2_PATH, {"--backup", "%", "@"}}},
        {{{RECONV1_PATH, {"@"}}, {RECONV2_PATH, {"--backup", "%", "@"}}},
         {RECONV2_PATH, {"--restore=%", "@"}},
         {RECONV2_PATH, {"--restore", "%", "@"}}},
        {{{RECONV1_PATH, {"@"}}},
         {RECONV2_PATH, {"-n", "--backup=%", "@"}},
         {RECONV2_PATH, {"-n", "--backup", "%", "@"}}},
        // Short options grouped in one argument, each taken in turn.
        {{}, {RECONV2_PATH, {"-nh"}}, {RECONV2_PATH, {"--help"}}},
        {{}, {RECONV2_PATH, {"-hn"}}, {RECONV2_PATH, {"--help"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(shown(row.typed) + " as " + shown(row.same_as));
        const Done typed = done(row.before, row.typed);
        const Done same_as = done(row.before, row.same_as);
        EXPECT_EQ(typed.status, same_as.status);
        EXPECT_EQ(typed.out, same_as.out);
        EXPECT_EQ(typed.err, same_as.err);
        EXPECT_TRUE(typed.files == same_as.files);
    }
}

// A command line that the program refuses: one line on standard error that names the
// problem, the line that says where the usage is, status 2, and no file touched.
TEST(CommandLine, WrongUsageOfEachProgramIsRefusedTouchingNothing) {
    struct Row {
        Step typed;
        std::string why;  // behind "reconv2: ", with @ and % for the scratch paths
    };
    const Row rows[] = {
        // reconv-verify: an unknown option, and operands too few or too many, as in the other two.
        {{RECONV_VERIFY_PATH, {"--bogus", "@", "@"}}, "unknown option --bogus"},
        {{RECONV_VERIFY_PATH, {"-x"}}, "unknown option -x"},
        {{RECONV_VERIFY_PATH, {"-"}}, "unknown option -"},
        {{RECONV_VERIFY_PATH, {"-n", "@", "@"}}, "unknown option -n"},
        {{RECONV_VERIFY_PATH, {}}, "expects two directories, OLD_DIR and NEW_DIR"},
        {{RECONV_VERIFY_PATH, {"--"}}, "expects two directories, OLD_DIR and NEW_DIR"},
        {{RECONV_VERIFY_PATH, {"--", "@"}}, "expects two directories, OLD_DIR and NEW_DIR"},
        {{RECONV_VERIFY_PATH, {"@", "@", "--"}}, "expects two directories, OLD_DIR and NEW_DIR"},
        {{RECONV_VERIFY_PATH, {"@", "--help"}}, "'--help' is not a directory"},
        {{RECONV_VERIFY_PATH, {"--", "-x", "@"}}, "'-x' is not a directory"},
        // A group of short options holds only the program's own; each is taken in turn,
        // and the first that is wrong decides.
        {{RECONV1_PATH, {"-nh"}}, "unknown option -nh"},
        {{RECONV2_PATH, {"-nx"}}, "unknown option -nx"},
        {{RECONV2_PATH, {"-n=x"}}, "unknown option -n=x"},
        {{RECONV2_PATH, {"-nn", "@"}}, "-n is given twice"},
        {{RECONV2_PATH, {"-n", "-nh"}}, "-n is given twice"},
        // Behind "=" only what takes an argument, and only the program's own options.
        {{RECONV2_PATH, {"--dry-run=yes", "@"}}, "--dry-run takes no argument"},
        {{RECONV2_PATH, {"--dry-run=", "@"}}, "--dry-run takes no argument"},
        {{RECONV1_PATH, {"--version=2"}}, "--version takes no argument"},
        {{RECONV2_PATH, {"--bogus=1"}}, "unknown option --bogus=1"},
        {{RECONV1_PATH, {"--backup=%", "@"}}, "unknown option --backup=%"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(shown(row.typed));
        const Scratch scratch;
        const Snapshot before = scratch.files();
        const auto run = test::run_process(row.typed.program, scratch.arguments(row.typed.arguments));
        const std::string name = std::filesystem::path(row.typed.program).filename().string();
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(scratch.shown(run.err), name + ": " + row.why + "\nTry '" + name + " --help'.\n");
        EXPECT_TRUE(scratch.files() == before);
    }
}

// The line on standard error that says in words that standard output took no line.
std::string output_failed(const std::string& program, int number, const std::string& words) {
    return program + ": writing standard output failed (error " + std::to_string(number) + ": " + words + ")\n";
}

// Standard output that takes no line ends the program as a failed checked write does: a
// line on standard error that says so in words, then its run-time error line, that number
// as its status, never the signal of a closed pipe and never 0. The first line that fails
// is the banner's: nothing is touched.
TEST(CommandLine, AConsoleThatTakesNoLineIsNoSuccess) {
    using Output = test::ProcessOptions::Output;
    struct Row {
        Output output;
        int status;  // the run-time error: disk full 144, broken pipe 147
        std::string words;
    };
    const Row rows[] = {{Output::full_device, 144, "the disk is full"}, {Output::closed_pipe, 147, "broken pipe"}};
    for (const Program& program : kPrograms) {
        const bool converter = std::string_view(program.name) == "reconv2";
        const std::string fatal_line =
            std::string("Runtime error [0-9]+ at [0-9A-F]{8}") + (converter ? " TID=[0-9]+" : "") + "\\.\r\n";
        for (const Row& row : rows) {
            for (const std::vector<std::string>& arguments :
                 std::vector<std::vector<std::string>>{{}, {"--help"}, {"--version"}}) {
                SCOPED_TRACE(std::string(program.name) + (arguments.empty() ? "" : " " + arguments.front()) +
                             (row.output == Output::full_device ? " >/dev/full" : " | (gone)"));
                const DataDir data;
                const Snapshot before = snapshot(data.dir.path());
                test::ProcessOptions options;
                options.working_directory = data.dir.path();
                options.environment = {{"VELDOR", data.dir.path()}};
                options.output = row.output;
                const auto run = test::run_process(program.path, arguments, options);
                EXPECT_EQ(run.signal, 0);
                EXPECT_EQ(run.exit_status, row.status);
                const std::string told = output_failed(program.name, row.status, row.words);
                ASSERT_TRUE(run.err.starts_with(told)) << run.err;
                const std::string fatal = run.err.substr(told.size());
                EXPECT_TRUE(testing::internal::RE::FullMatch(fatal, testing::internal::RE(fatal_line))) << run.err;
                EXPECT_NE(fatal.find("error " + std::to_string(row.status) + " "), std::string::npos) << run.err;
                EXPECT_EQ(snapshot(data.dir.path()), before);
            }
        }
    }
}

// reconv-verify, which ends with no run-time error, tells the first line standard output
// did not take in the same words, with the platform's code as its other lines give it, and
// ends with 2, unless a mismatch outweighs it (a directory against itself is one: its
// files are still in the old layout).
TEST(CommandLine, AConsoleThatTakesNoLineIsNoSuccessForTheCheckEither) {
    const DataDir data;
    for (const auto& [arguments, status] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"--help"}, 2}, {{"--version"}, 2}, {{data.dir.path(), data.dir.path()}, 1}}) {
        SCOPED_TRACE(arguments.front());
        test::ProcessOptions options;
        options.output = test::ProcessOptions::Output::full_device;
        const auto run = test::run_process(RECONV_VERIFY_PATH, arguments, options);
        EXPECT_EQ(run.exit_status, status);
        EXPECT_EQ(run.err, output_failed("reconv-verify", 112, "the disk is full"));
    }
}

// A log on a disk that fills up with the first file's line: the scanner ends at the next
// line, the second file's, which it writes once that file's value file is whole; the third
// file is never begun.
TEST(CommandLine, ALogThatFillsUpEndsTheRunAtTheLineItCannotTake) {
    const DataDir data;
    samples::write_sample_installation(data.dir.path(), 1, 1, 1);
    const std::string first = "GRPFILE.VDX scanned correctly\n";
    const std::string log = data.dir.file("log");
    test::ProcessOptions options;
    options.working_directory = data.dir.path();
    options.environment = {{"VELDOR", data.dir.path()}};
    options.file_size_limit = test::kScannerBanner.size() + first.size();
    const std::string shell_line = std::string("exec '") + RECONV1_PATH + "' > '" + log + "'";
    const auto run = test::run_process("/bin/sh", {"-c", shell_line}, options);
    EXPECT_EQ(run.exit_status, 144);
    const std::string told = output_failed("reconv1", 144, "a file size limit is reached");
    ASSERT_TRUE(run.err.starts_with(told)) << run.err;
    EXPECT_TRUE(testing::internal::RE::FullMatch(run.err.substr(told.size()),
                                                 testing::internal::RE("Runtime error 144 at [0-9A-F]{8}\\.\r\n")))
        << run.err;
    EXPECT_EQ(test::read_text(log), test::kScannerBanner + first);
    for (const char* whole : {"GRPFILE.TXT", "FAREAS.TXT"}) {
        const std::string values = test::read_text(data.dir.file(whole));
        ASSERT_LT(values.size(), *options.file_size_limit) << whole << ": the limit must leave it whole";
        EXPECT_TRUE(values.ends_with("\r\n")) << whole;
    }
    EXPECT_FALSE(test::file_exists(data.dir.file("NODEFILE.TXT")));
}

}  // namespace
}  // namespace reconv
