// A break signal (Ctrl-C, a terminal gone, a kill) in the middle of a large file: the
// file the program was writing for it (the converter's temporary file, the scanner's value
// file) is removed, one line says that the data file was left as it was, and the program
// ends by that signal. A signal the program started with ignored stays ignored; a removal
// that the file system refuses is told, and the next run removes what was left. The fault
// library sends the signal right after a chosen read or write of the node file.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

constexpr std::size_t kNodeFile = 2;
const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The file each program writes for a data file, and what the next run does with one left.
std::string made_for(const Program& p, std::size_t f) { return p.converter ? temp_name(f) : value_name(f); }
std::string left_words(const Program& p) {
    return p.converter ? ", incomplete, is removed by the next run" : ", incomplete, is written anew by the next run";
}

class BreakSignal : public ::testing::Test {
protected:
    void SetUp() override {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default action would write one
        const ScratchDirectories scratch(root_.path());
        dir_ = scratch.dir;
        cwd_ = scratch.cwd;
        samples::write_sample_installation(dir_, 1, 1, 24000);  // a node file of 9.1 MiB
        old_ = snapshot(dir_);
        ASSERT_EQ(run(kScanner).process.exit_status, 0);
        scanned_ = snapshot(dir_);
        ASSERT_EQ(run(kConverter).process.exit_status, 0);
        converted_ = snapshot(dir_);
    }

    const Snapshot& start(const Program& p) const { return p.converter ? scanned_ : old_; }
    const Snapshot& clean(const Program& p) const { return p.converter ? converted_ : scanned_; }

    // The call after which the signal comes: the scanner's second read of the node file,
    // the converter's second write of its temporary file, with more of each still to come.
    static Injection signal_in_the_middle(const Program& p, int signal) {
        const std::string action = "signal:" + std::to_string(signal);
        if (p.converter) return {"write", 2, action, temp_name(kNodeFile)};
        return {"read", 2, action, data_name(kNodeFile)};
    }

    ProgramRun run(const Program& p, const std::vector<Injection>& injections = {},
                   const std::vector<int>& ignored = {}) {
        restore(dir_, start(p));
        test::ProcessOptions options = options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, injections);
        options.ignored_signals = ignored;
        ProgramRun result;
        result.process = test::run_process(p.path, {}, options);
        result.calls = logged_calls(scratch_.path());
        return result;
    }

    // The lines of a run broken off in the node file: the first two files done, then `last`.
    static std::vector<std::string> lines_broken_off(const Program& p, const std::string& last) {
        std::vector<std::string> lines = {"", "", ""};
        for (std::size_t f = 0; f < kNodeFile; ++f)
            lines.push_back(data_name(f) + (p.converter ? " successfully converted" : " scanned correctly"));
        lines.push_back(last);
        return lines;
    }

    static void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 3; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_;
    Snapshot old_, scanned_, converted_;
};

TEST_F(BreakSignal, InTheMiddleOfAFileRemovesItsOwnFileAndEndsByTheSignal) {
    for (const Program* p : {&kScanner, &kConverter}) {
        for (const int signal : kBreakSignals) {
            SCOPED_TRACE(std::string(p->name) + ", " + strsignal(signal));
            const ProgramRun broken = run(*p, {signal_in_the_middle(*p, signal)});
            EXPECT_EQ(broken.process.signal, signal);
            EXPECT_EQ(broken.process.err.find("Runtime error"), std::string::npos) << broken.process.err;
            const std::vector<std::string> lines = console_lines(broken.process.out);
            expect_lines(lines, lines_broken_off(*p, "interrupted: " + data_name(kNodeFile) + " left as it was"));
            const Snapshot after = snapshot(dir_);
            EXPECT_EQ(after.count(made_for(*p, kNodeFile)), 0u) << "its own unfinished file is gone";
            ASSERT_EQ(after.count(data_name(kNodeFile)), 1u);
            EXPECT_TRUE(after.at(data_name(kNodeFile)) == start(*p).at(data_name(kNodeFile))) << "the data file is old";
            EXPECT_EQ(invariant_faults(after, start(*p), clean(*p), lines, p->converter), "");
        }
    }
}

// Started under nohup or a shell's trap '', the program goes on as its parent meant.
TEST_F(BreakSignal, IgnoredAtStartStaysIgnored) {
    for (const Program* p : {&kScanner, &kConverter}) {
        for (const int signal : kBreakSignals) {
            SCOPED_TRACE(std::string(p->name) + ", " + strsignal(signal));
            const ProgramRun ignored = run(*p, {signal_in_the_middle(*p, signal)}, {signal});
            EXPECT_EQ(ignored.process.exit_status, 0) << ignored.process.err;
            EXPECT_EQ(ignored.process.err, "");
            EXPECT_TRUE(snapshot(dir_) == clean(*p)) << "the run completes";
        }
    }
}

// The removal refused (the file system fails it): the line says what is left, and the
// next run does what it says.
TEST_F(BreakSignal, ARefusedRemovalIsToldAndTheNextRunMendsIt) {
    for (const Program* p : {&kScanner, &kConverter}) {
        SCOPED_TRACE(p->name);
        const std::string made = made_for(*p, kNodeFile);
        // The removal on the break is the last unlink of the file's name in a run that breaks.
        const ProgramRun probe = run(*p, {signal_in_the_middle(*p, SIGINT)});
        long unlinks = 0;
        for (const Call& c : probe.calls) unlinks += c.kind == "unlink" && c.path.ends_with("/" + made) ? 1 : 0;
        ASSERT_GT(unlinks, 0);

        const ProgramRun refused =
            run(*p, {signal_in_the_middle(*p, SIGINT), {"unlink", unlinks, "errno:" + std::to_string(EIO), made}});
        EXPECT_EQ(refused.process.signal, SIGINT);
        const std::vector<std::string> lines = console_lines(refused.process.out);
        expect_lines(lines, lines_broken_off(*p, "interrupted: " + data_name(kNodeFile) + " left as it was; " + made +
                                                     left_words(*p)));
        Snapshot after = snapshot(dir_);
        EXPECT_EQ(after.count(made), 1u) << "left, as the line says";
        EXPECT_EQ(invariant_faults(after, start(*p), clean(*p), lines, p->converter), "");

        // The next run, over what the broken one left.
        test::ProcessOptions options = options_under(dir_, cwd_, scratch_.path(), Finding::by_variable, Injection{});
        const test::ProcessResult next = test::run_process(p->path, {}, options);
        EXPECT_EQ(next.exit_status, 0) << next.err;
        after = snapshot(dir_);
        EXPECT_EQ(after.at(data_name(kNodeFile)), clean(*p).at(data_name(kNodeFile)));
        EXPECT_EQ(after.count(temp_name(kNodeFile)), 0u);
        if (!p->converter) {
            EXPECT_EQ(after.at(made), clean(*p).at(made)) << "written anew";
        }
    }
}

}  // namespace
}  // namespace reconv::fault
