// The programs' answers to --help, -h and --version: text on standard output, status 0,
// and not one file of the data directory created or changed. Anything else on the
// command line is ignored, and the program runs as without arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/data_files.hpp"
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
        for (const char* request : {"--help", "-h", "--version"}) {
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

TEST(CommandLine, OtherArgumentsAreIgnored) {
    // Only the first argument is looked at, and only for the three requests.
    const std::vector<std::vector<std::string>> ignored = {{"--frobnicate"}, {"data", "--help"}, {"--HELP"}, {"-help"}};
    for (const auto& arguments : ignored) {
        SCOPED_TRACE(arguments.front());
        const DataDir data;
        const auto scan = data.run(RECONV1_PATH, arguments);
        EXPECT_EQ(scan.exit_status, 0) << scan.err;
        EXPECT_EQ(scan.out.rfind("RECONV - This program is step one", 0), 0u) << scan.out;
        EXPECT_NE(scan.out.find("NODEFILE.VDX scanned correctly"), std::string::npos);
        EXPECT_TRUE(test::file_exists(data.dir.file("GRPFILE.TXT")));
    }
    const DataDir data;
    ASSERT_EQ(data.run(RECONV1_PATH, {}).exit_status, 0);
    const auto convert = data.run(RECONV2_PATH, {"--verbose", "--version"});
    EXPECT_EQ(convert.exit_status, 0) << convert.err;
    EXPECT_NE(convert.out.find("GRPFILE.VDX successfully converted"), std::string::npos) << convert.out;
    EXPECT_EQ(test::read_bytes(data.dir.file("GRPFILE.VDX")).size(), 2 * group_file().new_record_size);
}

}  // namespace
}  // namespace reconv
