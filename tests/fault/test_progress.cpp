// The sign of life on long work: where standard error is a terminal and a data file has
// taken more than a second, a line there shows the records done, and it is gone before
// the file's outcome line; where standard error is a pipe, nothing is ever written to it.
// The fault library holds the program at a read of the data file for long enough.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNodes = 20000;  // many reads and chunks of the node file

class ProgressLine : public ::testing::Test {
protected:
    void SetUp() override {
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        samples::write_sample_installation(dir_, 1, 1, kNodes);
        old_ = snapshot(dir_);
        ASSERT_EQ(run_under(kScanner.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {}).process.exit_status,
                  0);
        scanned_ = snapshot(dir_);
    }

    // Runs `p` held for a second and a half at its second read of the node file, with its
    // standard error on a terminal or in a pipe.
    test::ProcessResult run_slowly(const Program& p, bool terminal) {
        restore(dir_, p.converter ? scanned_ : old_);
        const ProgramRun clean = run_under(p.path, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
        long nth = 0;
        int seen = 0;
        for (const Call& call : clean.calls)
            if (call.kind == "read" && call.path.ends_with("/NODEFILE.VDX") && ++seen == 2) nth = call.nth;
        EXPECT_NE(nth, 0) << "the node file is read in one go";
        restore(dir_, p.converter ? scanned_ : old_);
        const std::string gate = scratch_.file("gate");
        fs::remove(gate);
        // The mark of an earlier run's hold would let the wait below end at once, before
        // this run has reached its own.
        fs::remove(gate + ".reached");
        test::ProcessOptions options =
            options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, {"read", nth, "hold:" + gate});
        options.error_on_terminal = terminal;
        test::RunningProcess running(p.path, {}, options);
        EXPECT_TRUE(running.wait_until([&] { return test::file_exists(gate + ".reached"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        test::write_text(gate, "");
        return running.finish();
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot old_, scanned_;
};

TEST_F(ProgressLine, ShownOnATerminalAndErasedBeforeTheOutcome) {
    for (const Program& p : {kScanner, kConverter}) {
        SCOPED_TRACE(p.name);
        const test::ProcessResult result = run_slowly(p, true);
        EXPECT_EQ(result.exit_status, 0);
        const std::string shown = "NODEFILE.VDX ";
        const auto at = result.terminal.find("\r" + shown);
        ASSERT_NE(at, std::string::npos) << "no sign of life: " << result.terminal;
        EXPECT_NE(result.terminal.find(" of 20000 records (", at), std::string::npos) << result.terminal;
        // Erased at the end: blanks over it, back at its start.
        const auto erased = result.terminal.rfind('\r');
        EXPECT_GT(erased, at);
        EXPECT_EQ(result.terminal.substr(result.terminal.size() - 1), "\r") << "the line is not erased";
        // Standard output is the run's own lines, exactly.
        const std::vector<std::string> lines = console_lines(result.out);
        ASSERT_EQ(lines.size(), 6u) << result.out;
        EXPECT_EQ(lines[5],
                  std::string("NODEFILE.VDX ") + (p.converter ? "successfully converted" : "scanned correctly"));
    }
}

TEST_F(ProgressLine, NeverWrittenToAPipe) {
    for (const Program& p : {kScanner, kConverter}) {
        SCOPED_TRACE(p.name);
        const test::ProcessResult result = run_slowly(p, false);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(console_lines(result.out).size(), 6u) << result.out;
    }
}

}  // namespace
}  // namespace reconv::fault
