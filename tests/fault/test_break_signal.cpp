// A break signal (Ctrl-C, a terminal gone, a kill) in the middle of a large file: the
// file the program was writing for it (the converter's temporary file, the scanner's value
// file) is removed, one line says that the data file was left as it was, and the program
// ends by that signal. A signal the program started with ignored stays ignored; a removal
// that the file system refuses is told, and the next run removes what was left. The fault
// library sends the signal right after a chosen read or write of the node file.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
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
        install(1, 1, 24000);  // a node file of 9.1 MiB
    }

    // An installation of these many records in place of what the directory held, with the
    // state each program starts from and what a clean run of it leaves.
    void install(std::size_t groups, std::size_t areas, std::size_t nodes) {
        restore(dir_, {});
        samples::write_sample_installation(dir_, groups, areas, nodes);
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

// The threads of a conversion (the record loop's workers on the large node file, the
// helper that lets its old content go) are born with the break signals held: none can take
// one before its first step, while the main thread has a file's step to tell.
TEST_F(BreakSignal, EveryThreadIsBornWithTheBreakSignalsHeld) {
    const ProgramRun clean = run(kConverter, {{"thread", kEveryCall, ""}});
    ASSERT_EQ(clean.process.exit_status, 0) << clean.process.err;
    long threads = 0;
    for (const Call& c : clean.calls) {
        if (c.kind != "thread") continue;
        ++threads;
        EXPECT_EQ(c.result, 1) << "thread " << c.nth << " was born with a break signal open";
    }
    EXPECT_GE(threads, 1) << "the old node file's helper at least";
}

// A break signal sent from each thread as it starts is the main thread's: a worker's comes
// in the middle of the node file, which is left as it was, its temporary file removed and
// the line said; the helper's comes while the main thread tells the node file converted,
// and ends the program after that line.
TEST_F(BreakSignal, SentAtEachThreadsStartItIsToldAsAnyOther) {
    const ProgramRun clean = run(kConverter, {{"thread", kEveryCall, ""}});
    long threads = 0;
    for (const Call& c : clean.calls) threads += c.kind == "thread" ? 1 : 0;
    ASSERT_GE(threads, 1);
    for (long nth = 1; nth <= threads; ++nth) {
        const int signal = kBreakSignals[nth % std::size(kBreakSignals)];
        SCOPED_TRACE("thread " + std::to_string(nth) + ", " + strsignal(signal));
        const ProgramRun broken = run(kConverter, {{"thread", nth, "signal:" + std::to_string(signal)}});
        EXPECT_EQ(broken.process.signal, signal);
        const std::vector<std::string> lines = console_lines(broken.process.out);
        ASSERT_GE(lines.size(), 6u) << broken.process.out;
        const std::string last = lines.back();
        EXPECT_TRUE(last == "interrupted: " + data_name(kNodeFile) + " left as it was" ||
                    last == data_name(kNodeFile) + " successfully converted")
            << last;
        const Snapshot after = snapshot(dir_);
        EXPECT_EQ(after.count(temp_name(kNodeFile)), 0u);
        EXPECT_EQ(invariant_faults(after, scanned_, converted_, lines, true), "");
    }
}

// The files a run made that stand after it and are not what a clean run leaves, each of
// which a line must name: the converter's temporary files, the scanner's value files cut
// short. Returns the faults found, one a line.
std::string unnamed_leftovers(const Program& p, const Snapshot& after, const Snapshot& clean,
                              const std::vector<std::string>& lines) {
    std::string faults;
    for (std::size_t f = 0; f < data_file_kinds().size(); ++f) {
        const std::string made = made_for(p, f);
        const auto left = after.find(made);
        if (left == after.end() || (!p.converter && left->second == clean.at(made))) continue;
        const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("interrupted: ") && line.find("; " + made + ", ") != std::string::npos;
        });
        if (!named) faults += made + " is left with no line that names it\n";
    }
    return faults;
}

// A break signal at any moment of a run, over many runs: whatever the moment, the run
// ends by the signal or as a whole, no file it made is left without a line that names it,
// every data and value file holds what it held or what a clean run makes of it, and a
// file of another's beside them is never removed. The
// moments are spread over a clean run's length; a tiny installation makes the moments
// between the files' steps (a file made and not yet recorded, a thread just started) a
// large share of the run.
TEST_F(BreakSignal, AtAnyMomentNoFileIsLeftWithoutItsLine) {
    install(3, 2, 40);
    const std::vector<std::uint8_t> anothers = {'o', 't', 'h', 'e', 'r'};
    for (Snapshot* state : {&old_, &scanned_, &converted_}) (*state)["OTHERS.VDX"] = anothers;
    std::mt19937 random(37);
    for (const Program* p : {&kScanner, &kConverter}) {
        // How long a clean run takes here, to spread the moments over.
        restore(dir_, start(*p));
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(test::run_process(p->path, {dir_}).exit_status, 0);
        const auto span =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
        int broken = 0;
        for (int i = 0; i < 200; ++i) {
            const int signal = kBreakSignals[i % std::size(kBreakSignals)];
            restore(dir_, start(*p));
            test::RunningProcess running(p->path, {dir_});
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() + span.count() / 4 + 1)));
            running.send_signal(signal);
            const test::ProcessResult result = running.finish();
            SCOPED_TRACE(std::string(p->name) + ", " + strsignal(signal) + ", run " + std::to_string(i) + ":\n" +
                         result.out);
            ASSERT_TRUE(result.signal == signal || result.exit_status == 0) << result.err;
            broken += result.signal == signal ? 1 : 0;
            const std::vector<std::string> lines = console_lines(result.out);
            const Snapshot after = snapshot(dir_);
            ASSERT_EQ(unnamed_leftovers(*p, after, clean(*p), lines), "");
            ASSERT_TRUE(after.count("OTHERS.VDX") == 1 && after.at("OTHERS.VDX") == anothers) << "another's file";
            ASSERT_EQ(invariant_faults(after, start(*p), clean(*p), lines, p->converter), "");
        }
        report_figure(std::string(p->name) + " runs broken off at random moments", broken);
    }
}

}  // namespace
}  // namespace reconv::fault
