// The programs' answers to their options, which only the first argument can give: the
// usage or the version on standard output and status 0, or, for an option they do not
// know or anything behind a data directory, a refusal on standard error and status 2.
// Whatever the answer, not one file of the data directory is created or changed.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reconv_version.hpp"
#include "samples/installation.hpp"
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
                EXPECT_EQ(run.out, std::string(program.name) + " (reconv) " RECONV_VERSION "\n");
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
        bool with_usage;  // the whole refusal is that line, an empty line and the usage
    };
    const Row rows[] = {
        {{"--frobnicate"}, "unknown option --frobnicate", true},
        {{"--HELP"}, "unknown option --HELP", true},  // options are spelled in one case only
        {{"-help"}, "unknown option -help", true},
        {{"-"}, "unknown option -", true},
        {{"-x", "."}, "unknown option -x", true},
        {{"--verbose", "--version"}, "unknown option --verbose", true},
        // Behind the data directory, nothing may follow, not even an option; whether the
        // directory is there does not matter.
        {{".", "--help"}, "one data directory only, and nothing after it", false},
        {{"data", "more"}, "one data directory only, and nothing after it", false},
    };
    for (const Program& program : kPrograms) {
        const std::string usage = DataDir().run(program.path, {"--help"}).out;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(program.name) + " " + row.arguments.front());
            const DataDir data;
            const Snapshot before = snapshot(data.dir.path());
            const auto run = data.run(program.path, row.arguments);
            EXPECT_EQ(run.exit_status, 2);
            EXPECT_EQ(run.out, "");
            const std::string first = std::string(program.name) + ": " + row.why + "\n";
            if (row.with_usage) {
                EXPECT_EQ(run.err, first + "\n" + usage);
            } else {
                EXPECT_EQ(run.err.rfind(first, 0), 0u) << run.err;
            }
            EXPECT_EQ(snapshot(data.dir.path()), before);
        }
    }
}

}  // namespace
}  // namespace reconv
